/*
 * Checks the row sizes and the painting of PersonAvatarDelegate against rows made by Qt's own
 * delegate. initTestCase() puts two people into a fake address book, one without a picture and one
 * with a 10 x 10 picture, and waits for a single PersonsModel that the later tests share. The size
 * tests measure a row and compare it with a PlainRow holding the same text and a decoration of the
 * expected size, while the painting test inspects pixels. Qt Test runs the slots in the order of
 * declaration, and the last test merges the two people, so tests that need both top-level rows
 * must come before it.
 */
#include <Orvel/personavatardelegate.h>

#include <Orvel/global.h>
#include <Orvel/personsmodel.h>

#include "storeenvironment.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTest>
#include <QTreeView>

#include <memory>

using Orvel::PersonAvatarDelegate;
using Orvel::PersonsModel;

namespace
{
// A model row of this text whose decoration is a pixmap of exactly this size: Qt's delegate
// sizes it right, so it is the oracle for the rows of the avatar delegate.
struct PlainRow {
    QStandardItemModel model;

    // The item has no parent here; appendRow() hands it to the model, which deletes it.
    PlainRow(const QString &text, const QSize &decorationSize)
    {
        QPixmap pixmap(decorationSize);
        pixmap.fill(Qt::gray);
        auto *item = new QStandardItem(text);
        item->setData(pixmap, Qt::DecorationRole);
        model.appendRow(item);
    }

    // Measures the row in a real view, so that font, style and icon size enter the result just as
    // they do in the view under test. An invalid size leaves the view's icon size unset.
    int heightInView(const QSize &viewIconSize)
    {
        QTreeView view;
        view.setModel(&model);
        if (viewIconSize.isValid()) {
            view.setIconSize(viewIconSize);
        }
        return view.sizeHintForRow(0);
    }

    // Asks a plain QStyledItemDelegate directly, for rows that a view's sizeHintForRow() can't
    // reach.
    QSize sizeHint(const QStyleOptionViewItem &option)
    {
        return QStyledItemDelegate().sizeHint(option, model.index(0, 0));
    }
};
}

class PersonAvatarDelegateTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_env.setUp(true));
        m_env.book().add(QStringLiteral("fake://plain"), {{QStringLiteral("name"), QStringLiteral("Placeholder Person")}});
        m_env.book().add(QStringLiteral("fake://small"),
                         {{QStringLiteral("name"), QStringLiteral("Small Picture")}, {QStringLiteral("picture"), smallPicture()}});
        m_model = std::make_unique<PersonsModel>();
        m_tester = std::make_unique<QAbstractItemModelTester>(m_model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The rows may arrive after the constructor returns, so this runs the event loop until
        // both are there or the wait times out.
        QTRY_COMPARE(m_model->rowCount(), 2);
    }

    void cleanupTestCase()
    {
        // The tester watches the model through a plain pointer, so it goes first.
        m_tester.reset();
        m_model.reset();
    }

    // The fault a plain view shows: the placeholder is 300 x 300, so Qt's own delegate makes
    // a row at least that high.
    void placeholderMakesTallRowsWithoutTheDelegate()
    {
        const QModelIndex index = rowOf(QStringLiteral("Placeholder Person"));
        QCOMPARE(m_model->data(index, PersonsModel::PhotoRole).value<QPixmap>().size(), QSize(300, 300));

        QTreeView view;
        view.setModel(m_model.get());
        view.setIconSize(QSize(32, 32));
        // The icon size of 32 doesn't help here, because Qt's delegate takes the size of a pixmap
        // decoration from the pixmap itself.
        QVERIFY(view.sizeHintForRow(index.row()) >= 300);
    }

    // A row is as high as the avatar size, or the view's icon size when none is set, whatever
    // the size of the person's picture.
    void rowsFitTheAvatarSize_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("viewIconSize");
        QTest::addColumn<QSize>("avatarSize");
        QTest::addColumn<QSize>("drawnSize");

        QTest::newRow("placeholder, view's icon size") << QStringLiteral("Placeholder Person") << QSize(32, 32) << QSize() << QSize(32, 32);
        // QSize() is (-1, -1) and so invalid: neither the view nor the delegate has a size, and
        // the style's small icon size is expected.
        QTest::newRow("placeholder, view without icon size")
            << QStringLiteral("Placeholder Person") << QSize() << QSize() << smallIconSize();
        QTest::newRow("placeholder, avatar size over the view's")
            << QStringLiteral("Placeholder Person") << QSize(32, 32) << QSize(48, 48) << QSize(48, 48);
        // Width and height differ so that swapping them would show: the decoration counts as 24
        // high, not 64.
        QTest::newRow("placeholder, oblong avatar size") << QStringLiteral("Placeholder Person") << QSize(16, 16) << QSize(64, 24) << QSize(64, 24);
        QTest::newRow("small picture, view's icon size") << QStringLiteral("Small Picture") << QSize(32, 32) << QSize() << QSize(32, 32);
        QTest::newRow("small picture, avatar size") << QStringLiteral("Small Picture") << QSize(16, 16) << QSize(40, 40) << QSize(40, 40);
    }

    void rowsFitTheAvatarSize()
    {
        QFETCH(QString, name);
        QFETCH(QSize, viewIconSize);
        QFETCH(QSize, avatarSize);
        QFETCH(QSize, drawnSize);

        QTreeView view;
        view.setModel(m_model.get());
        if (viewIconSize.isValid()) {
            view.setIconSize(viewIconSize);
        }
        // A view doesn't take ownership of its delegate; the parent given here is what deletes it.
        auto *delegate = new PersonAvatarDelegate(&view);
        delegate->setAvatarSize(avatarSize);
        QCOMPARE(delegate->avatarSize(), avatarSize);
        view.setItemDelegate(delegate);

        const QModelIndex index = rowOf(name);
        // Both heights come from views with the same icon size, so the only thing left to differ
        // is how the decoration is sized. For the 48 x 48 case the oracle holds a 48 x 48 pixmap.
        QCOMPARE(view.sizeHintForRow(index.row()), PlainRow(name, drawnSize).heightInView(viewIconSize));
    }

    // Painting a row draws the avatar inside the row and nothing below it.
    void paintsWithinTheRow_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("placeholder") << QStringLiteral("Placeholder Person");
        QTest::newRow("small picture") << QStringLiteral("Small Picture");
    }

    void paintsWithinTheRow()
    {
        QFETCH(QString, name);

        QTreeView view;
        view.setModel(m_model.get());
        PersonAvatarDelegate delegate;
        delegate.setAvatarSize(QSize(24, 24));
        const QModelIndex index = rowOf(name);

        QStyleOptionViewItem option;
        option.initFrom(&view);
        // initFrom() fills in font, palette and state but no decoration size, so it is set by
        // hand.
        option.decorationSize = QSize(24, 24);
        const QSize hint = delegate.sizeHint(option, index);
        // Besides ruling out a row as high as the placeholder, this keeps at least 21 of the 320
        // canvas lines free below the row for the last check.
        QVERIFY(hint.height() < 300);
        option.rect = QRect(QPoint(0, 0), QSize(200, hint.height()));

        QImage canvas(200, 320, QImage::Format_ARGB32);
        const QColor background(1, 2, 3);
        canvas.fill(background);
        {
            // The inner scope ends the painter before the image is read.
            QPainter painter(&canvas);
            delegate.paint(&painter, option, index);
        }
        // The strip is 32 pixels wide, the avatar's 24 and 8 more. A single changed pixel is
        // enough.
        QVERIFY(differsFrom(canvas, QRect(0, 0, 24 + 8, hint.height()), background));
        QVERIFY(!differsFrom(canvas, QRect(0, hint.height(), 200, canvas.height() - hint.height()), background));
    }

    // Contact rows of a merged person are drawn the same way.
    void contactRowsFitTheAvatarSize()
    {
        // The merge changes the shared model for good: two top-level rows become one person with
        // two child rows.
        QVERIFY(!Orvel::mergeContacts({QStringLiteral("fake://plain"), QStringLiteral("fake://small")}).isEmpty());
        QTRY_COMPARE(m_model->rowCount(), 1);
        const QModelIndex person = m_model->index(0, 0);
        QCOMPARE(m_model->rowCount(person), 2);

        QTreeView view;
        view.setModel(m_model.get());
        view.setIconSize(QSize(20, 20));
        view.setItemDelegate(new PersonAvatarDelegate(&view));
        view.expandAll();
        // sizeHintForRow() counts rows below the view's root, so the contacts, one level down, are
        // measured through the delegate. No avatar size is set, which leaves the option's 20 x 20
        // to decide.
        for (int row = 0; row < 2; ++row) {
            const QModelIndex contact = m_model->index(row, 0, person);
            QStyleOptionViewItem option;
            option.initFrom(&view);
            option.decorationSize = view.iconSize();
            const QSize hint = view.itemDelegate()->sizeHint(option, contact);
            // Width is compared as well as height, so the plain row needs the very text of the
            // contact.
            QCOMPARE(hint, PlainRow(contact.data().toString(), QSize(20, 20)).sizeHint(option));
        }
    }

private:
    OrvelTest::StoreEnvironment m_env;
    std::unique_ptr<PersonsModel> m_model;
    std::unique_ptr<QAbstractItemModelTester> m_tester;

    static QImage smallPicture()
    {
        QImage image(10, 10, QImage::Format_ARGB32);
        image.fill(Qt::red);
        return image;
    }

    static QSize smallIconSize()
    {
        const int extent = QApplication::style()->pixelMetric(QStyle::PM_SmallIconSize);
        return QSize(extent, extent);
    }

    // Looks through the top-level rows only and stops at the first exact match. Without a match
    // the result is an invalid index, whose row is -1.
    QModelIndex rowOf(const QString &name) const
    {
        const QModelIndexList found = m_model->match(m_model->index(0, 0), PersonsModel::FormattedNameRole, name, 1, Qt::MatchExactly);
        return found.value(0);
    }

    // QRect's bottom() and right() are the last line and column inside the area, hence the <=: a
    // height of 28 from 0 ends at 27.
    static bool differsFrom(const QImage &image, const QRect &area, const QColor &colour)
    {
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                if (image.pixelColor(x, y) != colour) {
                    return true;
                }
            }
        }
        return false;
    }
};

QTEST_MAIN(PersonAvatarDelegateTest)

#include "tst_personavatardelegate.moc"
