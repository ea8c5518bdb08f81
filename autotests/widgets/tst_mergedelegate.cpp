/*
 * Checks the delegate that paints groups of possible duplicates and extends a row with the reasons
 * for each match. addGroup() fills two linked models: persons, and rows whose children carry a
 * Match pointing at those persons. Painting tests call paint() directly on an image and read
 * single pixels back, while extension tests show a list and call the delegate's slots as a click
 * or selection would. The photo size is shared by the whole process, so the test that changes it
 * also restores it. The models are emptied after each run, so row numbers start from zero again.
 */
#include <Orvel/mergedelegate.h>
#include "mergedialog_p.h"

#include <Orvel/match.h>

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QScopeGuard>
#include <QStandardItemModel>
#include <QTest>

using Orvel::Match;

namespace
{
// Seven distinct colours for five painted photos: a sixth or seventh photo would show up in its
// own colour.
const QList<QColor> &photoColours()
{
    static const QList<QColor> colours = {Qt::red, Qt::green, Qt::blue, Qt::cyan, Qt::yellow, Qt::darkRed, Qt::darkGreen};
    return colours;
}

QIcon solidIcon(const QColor &colour)
{
    // Takes the size in force at the time of the call, so icons must be made after a change of
    // size. At this size they are painted without scaling and their edges stay sharp.
    QPixmap pixmap(MergeDelegate::pictureSize());
    pixmap.fill(colour);
    return QIcon(pixmap);
}
}

class MergeDelegateTest : public QObject
{
    Q_OBJECT

private:
    // The persons the matches point at, and the dialog-like rows: one top-level row per group,
    // one child per match.
    QStandardItemModel m_persons;
    // Each child's Match refers to m_persons, so the two models are filled and cleared together.
    QStandardItemModel m_rows;

    void clear()
    {
        // The rows go first because their matches point into m_persons.
        m_rows.clear();
        m_persons.clear();
    }

    // A group row whose children are matches (by the given reasons) of new persons named
    // after childNames, with photos of the test colours.
    QStandardItem *addGroup(const QString &name, const QStringList &childNames, const QList<Match::MatchReason> &reasons = {Match::NameMatch})
    {
        auto *groupPerson = new QStandardItem(name);
        // An item has a valid index only once it is in a model, so the persons are appended before
        // the Match is built from their indexes.
        m_persons.appendRow(groupPerson);
        auto *group = new QStandardItem(name);
        // Marks the row as extendable for the delegate's indicator.
        group->setData(true, Orvel::ExtendableItemDelegate::ShowExtensionIndicatorRole);
        for (int i = 0; i < childNames.size(); ++i) {
            auto *person = new QStandardItem(childNames.at(i));
            // Persons follow their group's person: in an empty model the group is row 0 and its
            // first child is row 1.
            m_persons.appendRow(person);
            const Match match(reasons, groupPerson->index(), person->index());
            auto *child = new QStandardItem(childNames.at(i));
            child->setData(QVariant::fromValue(match), Orvel::ItemMatchRole);
            // Colours repeat after the seventh child.
            child->setIcon(solidIcon(photoColours().at(i % photoColours().size())));
            group->appendRow(child);
        }
        // The group joins the model with its children already in place. From then on the model
        // owns it, and the returned pointer is valid until clear().
        m_rows.appendRow(group);
        return group;
    }

    // Shows the rows in the view, painted by a new merge delegate that the view owns.
    MergeDelegate *showRows(QListView &view)
    {
        // Selection changes are not connected here; a test that needs them connects the slot
        // itself.
        view.setModel(&m_rows);
        auto *delegate = new MergeDelegate(&view);
        view.setItemDelegate(delegate);
        view.show();
        return delegate;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Watches the rows through all tests and reports a broken model as a test failure. The
        // test object owns it.
        new QAbstractItemModelTester(&m_rows, QAbstractItemModelTester::FailureReportingMode::QtTest, this);
    }

    void cleanup()
    {
        // Runs after every data row as well, so each one starts with empty models.
        clear();
    }

    // Photos of the first five children only, 40 pixels apart from the middle of the row's
    // width (the row's left edge is not added), then the separator in the window colour.
    void paintsFirstFivePhotos_data()
    {
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<int>("children");

        QTest::newRow("seven children, row at the origin") << QRect(0, 0, 400, 35) << 7;
        QTest::newRow("seven children, row offset") << QRect(60, 20, 400, 40) << 7;
        // 401 / 2 gives 200, the same start as for a width of 400.
        QTest::newRow("odd width is halved downwards") << QRect(0, 0, 401, 35) << 5;
        QTest::newRow("two children") << QRect(0, 0, 300, 35) << 2;
        QTest::newRow("no children") << QRect(10, 10, 300, 35) << 0;
    }
    void paintsFirstFivePhotos()
    {
        QFETCH(QRect, rect);
        QFETCH(int, children);

        QStringList names;
        for (int i = 0; i < children; ++i) {
            names.append(QStringLiteral("P%1").arg(i));
        }
        // The empty name keeps text out of the pixels that are checked.
        QStandardItem *group = addGroup(QString(), names);

        QListView view;
        view.setModel(&m_rows);
        // Made on the stack after the view, so it is destroyed first and the view does not delete
        // it a second time.
        MergeDelegate delegate(&view);

        const QColor background(Qt::white);
        // Magenta is not one of the photo colours, so a pixel of it can only be the separator.
        const QColor windowColour(255, 0, 255);
        QImage image(900, 100, QImage::Format_ARGB32_Premultiplied);
        image.fill(background);
        QStyleOptionViewItem option;
        option.rect = rect;
        option.state = QStyle::State_Enabled;
        option.palette.setBrush(QPalette::Window, windowColour);
        {
            // The painter must end before the image is read, hence the inner scope.
            QPainter painter(&image);
            delegate.paint(&painter, option, group->index());
        }

        const int side = MergeDelegate::pictureSize().width();
        for (int i = 0; i < 7; ++i) {
            // A photo is 35 pixels wide with a gap of 5. A width of 400 puts the photos at 200,
            // 240, 280, 320 and 360, and the places at 400 and 440 must stay empty.
            const int x = rect.width() / 2 + i * (side + 5);
            const int y = rect.top();
            const QColor colour = photoColours().at(i);
            if (i < qMin(children, 5)) {
                // Two opposite corners and the centre have the colour, and the pixels just left
                // and right do not. Together they fix position and width to the pixel.
                QCOMPARE(image.pixelColor(x, y), colour);
                QCOMPARE(image.pixelColor(x + side - 1, y + side - 1), colour);
                QCOMPARE(image.pixelColor(x + side / 2, y + side / 2), colour);
                QVERIFY(image.pixelColor(x - 1, y + side / 2) != colour);
                QVERIFY(image.pixelColor(x + side, y + side / 2) != colour);
            } else {
                QCOMPARE(image.pixelColor(x + side / 2, y + side / 2), background);
            }
        }

        // Unlike the photos, the separator does count the row's left edge. The row at 60 with
        // width 400 gets it at 60 + 200 - 35 = 225, inside the first photo at 200 to 234, so it
        // must be painted after the photos to be seen.
        const int lineX = rect.left() + rect.width() / 2 - 35;
        // The line keeps a margin at both ends. In a row from 0 to 34 it covers 5 to 29, while 3
        // and 31 stay clear. The last check holds it to one pixel in width on its right side.
        QCOMPARE(image.pixelColor(lineX, rect.top() + 5), windowColour);
        QCOMPARE(image.pixelColor(lineX, rect.center().y()), windowColour);
        QCOMPARE(image.pixelColor(lineX, rect.bottom() - 5), windowColour);
        QVERIFY(image.pixelColor(lineX, rect.top() + 3) != windowColour);
        QVERIFY(image.pixelColor(lineX, rect.bottom() - 3) != windowColour);
        QVERIFY(image.pixelColor(lineX + 1, rect.center().y()) != windowColour);
    }

    // The sizes the dialog's rows are laid out for.
    void defaultSizes()
    {
        QCOMPARE(MergeDelegate::decorationSize(), QSize(35, 35));
        QCOMPARE(MergeDelegate::pictureSize(), QSize(35, 35));
        QCOMPARE(MergeDelegate::arrowSize(), QSize(15, 15));
    }

    // A photo size set for the process is what pictureSize() answers and what every delegate paints.
    void setDecorationSize_data()
    {
        QTest::addColumn<QSize>("size");

        QTest::newRow("smaller photos") << QSize(20, 20);
        QTest::newRow("larger photos") << QSize(48, 48);
    }
    void setDecorationSize()
    {
        QFETCH(QSize, size);

        const QSize original = MergeDelegate::decorationSize();
        MergeDelegate::setDecorationSize(size);
        // A failed check returns from the function early, so the old size is restored by a guard.
        // Otherwise the later tests would run with the changed size.
        const auto restore = qScopeGuard([original]() {
            MergeDelegate::setDecorationSize(original);
        });
        QCOMPARE(MergeDelegate::pictureSize(), size);

        // Comes after setDecorationSize() because the photos are drawn at the size set at that
        // moment.
        QStandardItem *group = addGroup(QString(), {QStringLiteral("P0"), QStringLiteral("P1")});
        QListView view;
        view.setModel(&m_rows);
        MergeDelegate delegate(&view);
        QImage image(400, 100, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 300, size.height());
        option.state = QStyle::State_Enabled;
        {
            QPainter painter(&image);
            delegate.paint(&painter, option, group->index());
        }

        // The second photo shows both effects of the size, its own width and its offset. For 20
        // pixels it starts at 150 + 20 + 5 = 175, for 48 pixels at 150 + 48 + 5 = 203.
        const int second = option.rect.width() / 2 + size.width() + 5;
        QCOMPARE(image.pixelColor(second, 0), photoColours().at(1));
        QCOMPARE(image.pixelColor(second + size.width() - 1, size.height() - 1), photoColours().at(1));
        QVERIFY(image.pixelColor(second + size.width(), size.height() / 2) != photoColours().at(1));
    }

    // A click extends a row without touching the others, and a second click contracts it.
    void clickTogglesExtension()
    {
        const QModelIndex a = addGroup(QStringLiteral("A"), {QStringLiteral("A2")})->index();
        const QModelIndex b = addGroup(QStringLiteral("B"), {QStringLiteral("B2")})->index();
        QListView view;
        MergeDelegate *delegate = showRows(view);
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        // The slot is called directly, so the test does not depend on where a mouse click would
        // land.
        delegate->onClickContactParent(a);
        QVERIFY(delegate->isExtended(a));
        QVERIFY(!delegate->isExtended(b));

        delegate->onClickContactParent(b);
        QVERIFY(delegate->isExtended(a));
        QVERIFY(delegate->isExtended(b));

        delegate->onClickContactParent(a);
        QVERIFY(!delegate->isExtended(a));
        QVERIFY(delegate->isExtended(b));
    }

    // The extension moves with the selection from row to row.
    void selectionMovesExtension()
    {
        const QModelIndex a = addGroup(QStringLiteral("A"), {QStringLiteral("A2")})->index();
        const QModelIndex b = addGroup(QStringLiteral("B"), {QStringLiteral("B2")})->index();
        const QModelIndex c = addGroup(QStringLiteral("C"), {QStringLiteral("C2")})->index();
        QListView view;
        MergeDelegate *delegate = showRows(view);
        // With this connection, each change reports the newly selected and the deselected rows,
        // and the delegate extends the first and contracts the second.
        connect(view.selectionModel(), &QItemSelectionModel::selectionChanged, delegate, &MergeDelegate::onSelectedContactsChanged);
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        view.selectionModel()->select(a, QItemSelectionModel::ClearAndSelect);
        QVERIFY(delegate->isExtended(a));

        view.selectionModel()->select(b, QItemSelectionModel::ClearAndSelect);
        QVERIFY(!delegate->isExtended(a));
        QVERIFY(delegate->isExtended(b));

        // A row contracted by a click stays contracted when the selection leaves it.
        delegate->onClickContactParent(b);
        QVERIFY(!delegate->isExtended(b));
        // Row b is reported as deselected although it is already contracted. Toggling it here, as
        // a click does, would wrongly extend it again.
        view.selectionModel()->select(c, QItemSelectionModel::ClearAndSelect);
        QVERIFY(!delegate->isExtended(b));
        QVERIFY(delegate->isExtended(c));

        // Nothing is newly selected in this change, so it can only contract.
        view.selectionModel()->clearSelection();
        QVERIFY(!delegate->isExtended(a));
        QVERIFY(!delegate->isExtended(b));
        QVERIFY(!delegate->isExtended(c));
    }

    // The extender lists every duplicate with its reasons, one per line, names as plain text.
    void extenderText_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<int>>("reasons");
        QTest::addColumn<QString>("text");
        // What a screen reader reads: the same lines as plain text.
        QTest::addColumn<QString>("spoken");

        // In the label each line ends in a paragraph tag, the last one too. The spoken text has ";
        // " between the lines and nothing at the end.
        QTest::newRow("two children matched by name")
            << QStringList{QStringLiteral("X"), QStringLiteral("Y")} << QList<int>{Match::NameMatch}
            << QStringLiteral("X: Name<p/>Y: Name<p/>") << QStringLiteral("X: Name; Y: Name");
        QTest::newRow("two reasons are joined")
            << QStringList{QStringLiteral("X")} << QList<int>{Match::NameMatch, Match::EmailMatch}
            << QStringLiteral("X: Name, E-mail<p/>") << QStringLiteral("X: Name, E-mail");
        // Names are escaped for the rich text label, where a tag would otherwise take effect. The
        // spoken text is plain and keeps the characters as they are.
        QTest::newRow("markup in a name is shown as text")
            << QStringList{QStringLiteral("<b>X</b> & <img src=\"y\">")} << QList<int>{Match::NameMatch}
            << QStringLiteral("&lt;b&gt;X&lt;/b&gt; &amp; &lt;img src=&quot;y&quot;&gt;: Name<p/>")
            << QStringLiteral("<b>X</b> & <img src=\"y\">: Name");
        QTest::newRow("no children") << QStringList{} << QList<int>{Match::NameMatch} << QString() << QString();
    }
    void extenderText()
    {
        QFETCH(QStringList, names);
        QFETCH(QList<int>, reasons);
        QFETCH(QString, text);
        QFETCH(QString, spoken);

        QList<Match::MatchReason> matchReasons;
        for (int reason : qAsConst(reasons)) {
            // The table holds plain integers, which are turned back into match reasons here.
            matchReasons.append(Match::MatchReason(reason));
        }
        const QModelIndex group = addGroup(QStringLiteral("G"), names, matchReasons)->index();
        QListView view;
        MergeDelegate *delegate = showRows(view);
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        delegate->onClickContactParent(group);
        // The cast gives null if the row has no extender or one of another type, so it is checked
        // before the label is used.
        auto *label = qobject_cast<QLabel *>(delegate->extender(group));
        QVERIFY(label);
        QCOMPARE(label->text(), text);
        QCOMPARE(label->accessibleName(), spoken);
        QCOMPARE(label->textFormat(), Qt::RichText);
        QCOMPARE(label->alignment(), Qt::Alignment(Qt::AlignRight));
        QCOMPARE(label->frameStyle(), int(QFrame::StyledPanel | QFrame::Sunken));
        // Being inside the view, the label is also destroyed with it.
        QVERIFY(view.isAncestorOf(label));
    }

    // An index the view does not show extends nothing and leaves no label behind.
    void foreignIndexBuildsNoExtender_data()
    {
        QTest::addColumn<bool>("bySelection");

        QTest::newRow("click") << false;
        QTest::newRow("selection") << true;
    }
    void foreignIndexBuildsNoExtender()
    {
        QFETCH(bool, bySelection);

        const QModelIndex group = addGroup(QStringLiteral("G"), {QStringLiteral("G2")})->index();
        QListView view;
        MergeDelegate *delegate = showRows(view);
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        // A valid index, but of the persons model, so testing for validity alone would not be
        // enough to reject it.
        const QModelIndex foreign = m_persons.index(0, 0);
        QVERIFY(foreign.isValid());
        for (const QModelIndex &index : {foreign, QModelIndex()}) {
            if (bySelection) {
                delegate->onSelectedContactsChanged(QItemSelection(index, index), QItemSelection());
            } else {
                delegate->onClickContactParent(index);
            }
        }
        QVERIFY(!delegate->isExtended(group));
        // The search covers all descendants, so a label that was built and then left unused in the
        // viewport would be found.
        QVERIFY(view.findChildren<QLabel *>().isEmpty());

        // Shows that the search does find a label once a proper row is clicked, which gives the
        // empty result above its meaning.
        delegate->onClickContactParent(group);
        QCOMPARE(view.findChildren<QLabel *>().size(), 1);
    }

    // The names are read from the persons when the row is extended, not when it was built.
    void extenderReadsNamesLive()
    {
        const QModelIndex group = addGroup(QStringLiteral("G"), {QStringLiteral("Old")})->index();
        // Item 0 is the group's person and item 1 the child's. The child row in m_rows still says
        // "Old", so "New" can only come through the match.
        m_persons.item(1)->setText(QStringLiteral("New"));
        QListView view;
        view.setModel(&m_rows);
        MergeDelegate delegate(&view);
        // The view has not been shown at this point; a row can be extended without that.
        delegate.onClickContactParent(group);
        auto *label = qobject_cast<QLabel *>(delegate.extender(group));
        QVERIFY(label);
        QCOMPARE(label->text(), QStringLiteral("New: Name<p/>"));
    }
};

QTEST_MAIN(MergeDelegateTest)

#include "tst_mergedelegate.moc"
