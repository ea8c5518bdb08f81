/*
 * Drives the delegate that puts a widget under a row of an item view, and checks geometry,
 * ownership and signals while the model and view change. Most tests build a Fixture, call show()
 * to install a new delegate, extend a row and then compare the widget's geometry with the row's
 * rectangle. Views lay out their items later, so geometry is polled with the QTRY macros, while
 * the delegate's own state is checked at once. Widgets are released through deferred deletion,
 * which the tests deliver themselves before they expect a pointer to be null.
 */
#include <Orvel/extendableitemdelegate.h>

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QSignalSpy>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QStringListModel>
#include <QTest>
#include <QTreeView>

using Orvel::ExtendableItemDelegate;

namespace
{
// The 12 pixel side is the number that the size checks in indicator() count on.
QPixmap solidPixmap(const QColor &color)
{
    QPixmap pixmap(12, 12);
    pixmap.fill(color);
    return pixmap;
}

// Runs pending deleteLater() calls, which otherwise wait for control to return to the event loop.
void processDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A shown list of the rows "row 0" ... of `model`, with the delegate installed.
struct Fixture {
    // Fills both models with the same texts, so a test can pick the one that supports the change
    // it makes.
    explicit Fixture(int rows = 8)
    {
        QStringList texts;
        for (int i = 0; i < rows; ++i) {
            // The number is padded to two digits so that sorting as text equals sorting by number:
            // "row 04" comes before "row 10".
            texts << QStringLiteral("row %1").arg(i, 2, 10, QLatin1Char('0'));
            standardModel.appendRow(new QStandardItem(texts.constLast()));
        }
        stringModel.setStringList(texts);
    }

    // Must come before any use of the delegate, which does not exist until here. The model has to
    // outlive the view's use of it, as the view does not own it.
    void show(QAbstractItemModel *model)
    {
        view.setModel(model);
        // The view is the parent and deletes the delegate; setItemDelegate() alone does not take
        // ownership.
        delegate = new ExtendableItemDelegate(&view);
        view.setItemDelegate(delegate);
        view.resize(300, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
    }

    static QLabel *newExtender()
    {
        auto *label = new QLabel(QStringLiteral("details"));
        // The fixed height makes the growth of an extended row predictable: exactly 30 pixels.
        label->setFixedHeight(30);
        return label;
    }

    // The extender fills the lower part of its row's rectangle.
    bool isPlacedUnder(QWidget *extender, const QModelIndex &index) const
    {
        // The rectangle covers the whole row, including the part added for the extender.
        const QRect row = view.visualRect(index);
        // Bottom edges must coincide while the extender's top lies below the row's top, which
        // leaves room for the item itself. An invalid rectangle means that the view does not lay
        // out the row, and counts as not placed.
        return extender->isVisible() && extender->parentWidget() == view.viewport() && row.isValid()
            && extender->geometry().bottom() == row.bottom() && extender->geometry().top() > row.top();
    }

    // Members are destroyed in reverse order, so the view and its delegate go before the models
    // they refer to. Keep the models declared first.
    QStandardItemModel standardModel;
    QStringListModel stringModel;
    QListView view;
    ExtendableItemDelegate *delegate = nullptr;
};
}

class ExtendableItemDelegateTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Keeps standard paths in test locations, away from the user's own settings and data.
        QStandardPaths::setTestModeEnabled(true);
    }

    // Extending a row shows the widget under it and makes the row taller; contracting undoes it.
    void extendAndContract()
    {
        Fixture f;
        f.show(&f.standardModel);
        // Fails the test if the model breaks the rules of the item model interface while the view
        // works with it.
        QAbstractItemModelTester tester(&f.standardModel);
        QSignalSpy created(f.delegate, &ExtendableItemDelegate::extenderCreated);
        QSignalSpy destroyed(f.delegate, &ExtendableItemDelegate::extenderDestroyed);
        QVERIFY(created.isValid());
        QVERIFY(destroyed.isValid());

        const QModelIndex row1 = f.standardModel.index(1, 0);
        const QStyleOptionViewItem option;
        // Taken before extending, as the reference for both the growth and the return to the old
        // size. The hint and the laid-out height are kept apart because the view passes its own
        // style option.
        const int plainHeight = f.delegate->sizeHint(option, row1).height();
        const int plainRowHeight = f.view.visualRect(row1).height();

        // The guarded pointer turns null on deletion, which is how the test sees that the delegate
        // disposed of the widget.
        QPointer<QLabel> extender = f.newExtender();
        f.delegate->extendItem(extender, row1);
        QVERIFY(f.delegate->isExtended(row1));
        QVERIFY(!f.delegate->isExtended(f.standardModel.index(0, 0)));
        QVERIFY(!f.delegate->isExtended(f.standardModel.index(2, 0)));
        QCOMPARE(f.delegate->extender(row1), extender.data());
        QCOMPARE(f.delegate->sizeHint(option, row1).height(), plainHeight + 30);
        QCOMPARE(created.count(), 1);
        // The delegate only asks for a new layout, so the position is polled until the view has
        // done it.
        QTRY_VERIFY(f.isPlacedUnder(extender, row1));
        // The rows below make room for it.
        QTRY_COMPARE(f.view.visualRect(f.standardModel.index(2, 0)).top(), f.view.visualRect(row1).bottom() + 1);

        f.delegate->contractItem(row1);
        QVERIFY(!f.delegate->isExtended(row1));
        QCOMPARE(f.delegate->sizeHint(option, row1).height(), plainHeight);
        QCOMPARE(destroyed.count(), 1);
        // Compares the argument of the first emission with the widget. This has to happen before
        // the deferred deletions run, since the guarded pointer is null afterwards.
        QCOMPARE(destroyed.at(0).at(0).value<QWidget *>(), extender.data());
        processDeferredDeletes();
        QVERIFY(extender.isNull());
        QTRY_COMPARE(f.view.visualRect(row1).height(), plainRowHeight);
    }

    // A second extender for the same row replaces the first, which is deleted.
    void extendTwiceReplaces()
    {
        Fixture f;
        f.show(&f.standardModel);
        const QModelIndex row = f.standardModel.index(3, 0);
        QPointer<QLabel> first = f.newExtender();
        QPointer<QLabel> second = f.newExtender();
        f.delegate->extendItem(first, row);
        f.delegate->extendItem(second, row);
        // The replacement counts at once, even if the first widget still waits for its deletion.
        QCOMPARE(f.delegate->extender(row), second.data());
        processDeferredDeletes();
        QVERIFY(first.isNull());
        QVERIFY(!second.isNull());
        QTRY_VERIFY(f.isPlacedUnder(second, row));

        // A second extended row gives contractAll() more than one row to contract: 3 and 5.
        f.delegate->extendItem(f.newExtender(), f.standardModel.index(5, 0));
        f.delegate->contractAll();
        QVERIFY(!f.delegate->isExtended(row));
        QVERIFY(!f.delegate->isExtended(f.standardModel.index(5, 0)));
        processDeferredDeletes();
        QVERIFY(second.isNull());
    }

    // Nothing happens for a null extender or an index of another model.
    void extendIgnoresForeignIndexes()
    {
        Fixture f;
        f.show(&f.standardModel);
        QStandardItemModel other;
        other.appendRow(new QStandardItem(QStringLiteral("elsewhere")));
        QLabel *extender = f.newExtender();
        // The same widget is offered for a foreign index and then for an invalid one. Neither call
        // may take it over.
        f.delegate->extendItem(extender, other.index(0, 0));
        f.delegate->extendItem(nullptr, f.standardModel.index(0, 0));
        f.delegate->extendItem(extender, QModelIndex());
        QVERIFY(!f.delegate->isExtended(other.index(0, 0)));
        QVERIFY(!f.delegate->isExtended(f.standardModel.index(0, 0)));
        QVERIFY(extender->parentWidget() == nullptr);
        // The delegate refused the widget, so it has no parent and still belongs to the test.
        delete extender;
    }

    // A widget deleted by its owner no longer extends its row.
    void extenderDeletedFromOutside()
    {
        Fixture f;
        f.show(&f.standardModel);
        QSignalSpy destroyed(f.delegate, &ExtendableItemDelegate::extenderDestroyed);
        QVERIFY(destroyed.isValid());
        const QModelIndex row = f.standardModel.index(2, 0);
        QLabel *extender = f.newExtender();
        f.delegate->extendItem(extender, row);
        // A direct delete, with no event loop in between: the delegate has to notice the
        // destruction immediately, as the next checks do not wait.
        delete extender;
        QVERIFY(!f.delegate->isExtended(row));
        QCOMPARE(destroyed.count(), 1);
        // Row 1 was never extended, so its height shows what row 2 must shrink back to.
        QCOMPARE(f.delegate->sizeHint(QStyleOptionViewItem(), row).height(),
                 f.delegate->sizeHint(QStyleOptionViewItem(), f.standardModel.index(1, 0)).height());
    }

    void followsItsRow_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("rows inserted above") << QStringLiteral("insert");
        QTest::newRow("rows removed above") << QStringLiteral("remove");
        QTest::newRow("row moved to the top") << QStringLiteral("move up");
        QTest::newRow("row moved down") << QStringLiteral("move down");
        QTest::newRow("rows sorted descending") << QStringLiteral("sort");
        QTest::newRow("view scrolled") << QStringLiteral("scroll");
        QTest::newRow("view resized") << QStringLiteral("resize");
    }

    // The extender stays under its row whatever moves the row, and only that row is extended.
    void followsItsRow()
    {
        QFETCH(QString, change);
        // Thirty rows are more than a view 200 pixels high can show, which gives the scroll case
        // something to scroll.
        Fixture f(30);
        QStringListModel &model = f.stringModel;
        f.show(&model);
        QAbstractItemModelTester tester(&model);
        // A persistent index is updated by the model as rows move, so it keeps naming "row 04" and
        // tells the test where that row is now.
        const QPersistentModelIndex row = model.index(4, 0);
        QLabel *extender = f.newExtender();
        f.delegate->extendItem(extender, row);
        QTRY_VERIFY(f.isPlacedUnder(extender, row));
        const QRect before = extender->geometry();

        if (change == QLatin1String("insert")) {
            // Two rows above push the extended one from 4 to 6.
            model.insertRows(0, 2);
        } else if (change == QLatin1String("remove")) {
            // Two rows fewer above bring it from 4 to 2.
            model.removeRows(0, 2);
        } else if (change == QLatin1String("move up")) {
            QVERIFY(model.moveRows(QModelIndex(), 4, 1, QModelIndex(), 0));
        } else if (change == QLatin1String("move down")) {
            // The destination is the row to insert before, counted before the move, so 7 puts row
            // 4 at position 6.
            QVERIFY(model.moveRows(QModelIndex(), 4, 1, QModelIndex(), 7));
        } else if (change == QLatin1String("sort")) {
            // In descending order of thirty rows, "row 04" lands at 29 - 4 = 25.
            model.sort(0, Qt::DescendingOrder);
        } else if (change == QLatin1String("scroll")) {
            f.view.verticalScrollBar()->setValue(f.view.verticalScrollBar()->value() + 3);
        } else if (change == QLatin1String("resize")) {
            f.view.resize(200, 300);
        }

        QVERIFY(row.isValid());
        QCOMPARE(row.data().toString(), QStringLiteral("row 04"));
        QVERIFY(f.delegate->isExtended(row));
        // Goes through all rows to catch an extension that stayed at the old position or was
        // copied to a second row.
        for (int i = 0; i < model.rowCount(); ++i) {
            QCOMPARE(f.delegate->isExtended(model.index(i, 0)), i == row.row());
        }
        QTRY_VERIFY(f.isPlacedUnder(extender, row));
        // Resizing need not move the row, so this case checks that the extender's right edge
        // follows the viewport. The other changes must have moved the extender, or the test would
        // have proved nothing.
        if (change == QLatin1String("resize")) {
            QTRY_COMPARE(extender->geometry().right(), f.view.viewport()->width() - 1);
        } else {
            QVERIFY(extender->geometry() != before);
        }
    }

    void goesAwayWithItsRow_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("row removed") << QStringLiteral("remove row");
        QTest::newRow("range around it removed") << QStringLiteral("remove range");
        QTest::newRow("parent removed") << QStringLiteral("remove parent");
        QTest::newRow("model cleared") << QStringLiteral("clear");
        QTest::newRow("other model set on the view") << QStringLiteral("other model");
    }

    // The extender is deleted when its row goes, and no other row inherits it.
    void goesAwayWithItsRow()
    {
        QFETCH(QString, change);
        // Four parents with three children each, so that rows remain beside, above and below the
        // one that goes.
        QStandardItemModel model;
        QAbstractItemModelTester tester(&model);
        for (int i = 0; i < 4; ++i) {
            auto *parent = new QStandardItem(QStringLiteral("parent %1").arg(i));
            for (int j = 0; j < 3; ++j) {
                parent->appendRow(new QStandardItem(QStringLiteral("child %1.%2").arg(i).arg(j)));
            }
            model.appendRow(parent);
        }
        QTreeView view;
        view.setModel(&model);
        auto *delegate = new ExtendableItemDelegate(&view);
        view.setItemDelegate(delegate);
        // A child of a collapsed parent has no rectangle in the view, so the tree is opened before
        // a child is extended.
        view.expandAll();
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QSignalSpy destroyed(delegate, &ExtendableItemDelegate::extenderDestroyed);
        QVERIFY(destroyed.isValid());

        // This is "child 2.1", with a sibling on either side and an ancestor that can be removed.
        const QModelIndex child = model.index(1, 0, model.index(2, 0));
        QPointer<QLabel> extender = new QLabel(QStringLiteral("details"));
        delegate->extendItem(extender, child);
        QVERIFY(delegate->isExtended(child));

        QStandardItemModel other;
        if (change == QLatin1String("remove row")) {
            model.removeRow(1, model.index(2, 0));
        } else if (change == QLatin1String("remove range")) {
            model.removeRows(0, 3, model.index(2, 0));
        } else if (change == QLatin1String("remove parent")) {
            // The extended row itself is not named in the removal; it goes because its parent
            // does.
            model.removeRow(2);
        } else if (change == QLatin1String("clear")) {
            model.clear();
        } else if (change == QLatin1String("other model")) {
            // The old model keeps its rows here, so the extension must end with the change of
            // model and not with a removal.
            view.setModel(&other);
        }
        // The extender must vanish from view before its deletion is delivered, so that it does not
        // linger over other rows.
        QTRY_VERIFY(extender.isNull() || !extender->isVisible());
        processDeferredDeletes();
        QVERIFY(extender.isNull());
        // One extender means one signal, even if several model notifications lead to its removal.
        QCOMPARE(destroyed.count(), 1);
        // Looks at the old position when something is still there. After "remove row" it holds
        // "child 2.2", after "remove parent" it holds "child 3.1", and after "other model" it is
        // the same child. The cleared model and the emptied parent have no such row.
        if (model.rowCount() > 2 && model.rowCount(model.index(2, 0)) > 1) {
            QVERIFY(!delegate->isExtended(model.index(1, 0, model.index(2, 0))));
        }
    }

    // Rows with the indicator role get room for the indicator and show the pixmap for their state.
    void indicator()
    {
        Fixture f(3);
        f.show(&f.standardModel);
        f.delegate->setExtendPixmap(solidPixmap(Qt::red));
        f.delegate->setContractPixmap(solidPixmap(Qt::blue));
        QCOMPARE(f.delegate->extendPixmap().toImage().pixelColor(0, 0), QColor(Qt::red));
        QCOMPARE(f.delegate->contractPixmap().toImage().pixelColor(0, 0), QColor(Qt::blue));

        const QModelIndex plain = f.standardModel.index(0, 0);
        const QModelIndex marked = f.standardModel.index(1, 0);
        f.standardModel.setData(marked, true, ExtendableItemDelegate::ShowExtensionIndicatorRole);
        // Pins the number, since models and delegate must agree on it.
        QCOMPARE(int(ExtendableItemDelegate::ShowExtensionIndicatorRole), 456);
        const QStyleOptionViewItem option;
        // The marked row has to be wider by at least the pixmap's 12 pixels; any extra margin is
        // left open.
        QVERIFY(f.delegate->sizeHint(option, marked).width() >= f.delegate->sizeHint(option, plain).width() + 12);
        QVERIFY(f.delegate->sizeHint(option, marked).height() >= 12);

        // Collects the colours painted in the top left corner of a row, at most 20 by 16 pixels.
        // The limit keeps the search to the area where the indicator is expected, away from most
        // of the text and the extender. Grabbing the viewport paints it anew, so the result
        // reflects the present state.
        const auto colorsIn = [&f](const QModelIndex &index) {
            QRect row = f.view.visualRect(index);
            row.setHeight(qMin(row.height(), 16));
            const QImage image = f.view.viewport()->grab(row).toImage();
            QSet<QRgb> colors;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < qMin(image.width(), 20); ++x) {
                    colors.insert(image.pixel(x, y));
                }
            }
            return colors;
        };
        QTRY_VERIFY(colorsIn(marked).contains(QColor(Qt::red).rgb()));
        // Both pixmaps are checked each time, so painting the two over each other would not pass.
        QVERIFY(!colorsIn(marked).contains(QColor(Qt::blue).rgb()));
        QVERIFY(!colorsIn(plain).contains(QColor(Qt::red).rgb()));

        f.delegate->extendItem(f.newExtender(), marked);
        // Extending alone must switch the pixmap; the item's role data stays as it was.
        QTRY_VERIFY(colorsIn(marked).contains(QColor(Qt::blue).rgb()));
        QVERIFY(!colorsIn(marked).contains(QColor(Qt::red).rgb()));
    }
};

QTEST_MAIN(ExtendableItemDelegateTest)
#include "tst_extendableitemdelegate.moc"
