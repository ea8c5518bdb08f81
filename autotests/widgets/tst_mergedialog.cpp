/*
 * Drives the merge dialog through its own widgets, with contacts from a fake address book and
 * merges kept by PersonManager. A typical test fills the book, creates a persons model, sets the
 * dialog's options and then calls setPersonsModel(), which starts the search. waitForSearch() runs
 * the event loop until the groups are listed; after that the rows are compared, checked or
 * clicked. Contact URIs tie it together: the same numbers appear in the book, in the matches
 * behind the rows and in the store. The book and the store are shared by all tests, so init() and
 * cleanup() put them back around each data row.
 */
#include <Orvel/mergedelegate.h>
#include <Orvel/mergedialog.h>
#include "mergedialog_p.h"

#include <Orvel/match.h>
#include <Orvel/personmanager.h>
#include <Orvel/personsmodel.h>
#include <Orvel/pixmapsequencewidget.h>
#include "accessibilitywalk.h"
#include "widgetstestfixture.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QProgressBar>
#include <QTreeView>
#include <QVBoxLayout>

using Orvel::Match;
using Orvel::MergeDialog;
using Orvel::PersonsModel;

namespace
{
QString contactUri(int number)
{
    return QStringLiteral("fake://%1").arg(number, 5, 10, QLatin1Char('0'));
}

// Steps round the colour circle by 47 degrees: contact 1 gets hue 47, contact 2 hue 94, contact 8
// hue 376 - 360 = 16. As 47 and 360 have no common factor, a hue returns only after 360 contacts,
// so an icon can be traced to its person.
QColor photoColour(int number)
{
    return QColor::fromHsv((number * 47) % 360, 255, 200);
}

// Collects the warnings of one logging category while it lives.
class WarningLog
{
public:
    // Only one log may live at a time: s_current is a single slot, and the destructor empties it
    // instead of bringing back an earlier log.
    explicit WarningLog(const char *category = "lumo.orvel.widgets")
        : m_category(category)
    {
        // Set before the handler is installed, because a message may arrive as soon as it is. In
        // that short gap m_previous is still null, which handle() checks for.
        s_current = this;
        m_previous = qInstallMessageHandler(&WarningLog::handle);
    }
    ~WarningLog()
    {
        // The old handler goes back first, so no new message is sent to handle() once the log is
        // gone.
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    QStringList messages() const
    {
        return m_messages;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        // Only warnings of the chosen category are kept. Debug output and warnings of other
        // categories do not disturb tests that compare the complete list.
        if (type == QtWarningMsg && s_current && s_current->m_category == QLatin1String(context.category)) {
            s_current->m_messages.append(message);
        }
        // Every message, collected or not, also goes on to the handler that was there before, so
        // the test output still shows it.
        if (s_current && s_current->m_previous) {
            s_current->m_previous(type, context, message);
        }
    }

    // Qt's message handler is a plain function without a user pointer, so the live log has to be
    // found through a static member.
    static inline WarningLog *s_current = nullptr;
    QString m_category;
    QStringList m_messages;
    QtMessageHandler m_previous = nullptr;
};

// The complete text logged each time the dialog is asked to search and does not. The tests count
// these to tell a refused search from one that started.
const QString launchWarning = QStringLiteral("MergeDialog failed to launch the duplicates research");

// A persons model whose person rows show a photo of any type.
class PhotoModel : public PersonsModel
{
public:
    explicit PhotoModel(const QVariant &photo)
        : m_photo(photo)
    {
    }
    // Only rows without a parent, the persons, get the given photo; a contact row below a person
    // keeps its own. An invalid QVariant is passed on too, which is how a person without a photo
    // is tested.
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role == PhotoRole && index.isValid() && !index.parent().isValid()) {
            return m_photo;
        }
        return PersonsModel::data(index, role);
    }

private:
    QVariant m_photo;
};

// A persons model whose every photo takes a millisecond to read: listing many groups outlasts
// a slice of the event loop, however fast the machine.
class SlowPhotoModel : public PersonsModel
{
public:
    // The sleep blocks the thread that also runs the event loop, so the photos read use up the
    // time of a listing slice. Other roles stay fast.
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role == PhotoRole) {
            QThread::msleep(1);
        }
        return PersonsModel::data(index, role);
    }
};
}

// Tests keep their models and dialogs as local variables, so these are destroyed before cleanup()
// runs, also when a failed check leaves the function early. The helpers are static and look the
// dialog's parts up anew on each call, because the tree and the delegate do not exist from the
// start.
class MergeDialogTest : public QObject
{
    Q_OBJECT

private:
    WidgetsTest::Environment m_env;

    // Contacts fake://00001, fake://00002 ... named in order, each with a photo of its own.
    void addContacts(const QStringList &names)
    {
        for (int i = 0; i < names.size(); ++i) {
            QImage photo(40, 40, QImage::Format_ARGB32);
            photo.fill(photoColour(i + 1));
            m_env.book().add(contactUri(i + 1), {{QStringLiteral("name"), names.at(i)}, {QStringLiteral("picture"), photo}});
        }
    }

    // One contact per "uri name e-mail..." line.
    void addDescribedContacts(const QStringList &lines)
    {
        for (const QString &line : lines) {
            QStringList parts = line.split(QLatin1Char(' '));
            const QString uri = parts.takeFirst();
            const QString name = parts.takeFirst();
            m_env.book().add(uri, {{QStringLiteral("name"), name}, {QStringLiteral("all-email"), parts}});
        }
    }

    // Null until setDetailedGroups(true) has been called, so treeRows() may be used only after
    // that.
    static QTreeView *treeOf(MergeDialog &dialog)
    {
        return dialog.findChild<QTreeView *>();
    }

    // Each row of the review tree as its cells joined by " | ", a person's row indented by "  ".
    static QStringList treeRows(MergeDialog &dialog)
    {
        const QAbstractItemModel *rows = treeOf(dialog)->model();
        QStringList lines;
        // An empty cell still gets its separators: a person without an address reads "  Bob |  |
        // work | same name". The expected rows therefore fix the position of each column as well
        // as its text.
        auto line = [rows](const QModelIndex &first, const QString &indent) {
            QStringList cells;
            for (int column = 0; column < rows->columnCount(first.parent()); ++column) {
                cells.append(first.siblingAtColumn(column).data().toString());
            }
            return indent + cells.join(QStringLiteral(" | "));
        };
        for (int row = 0; row < rows->rowCount(); ++row) {
            const QModelIndex group = rows->index(row, 0);
            lines.append(line(group, QString()));
            for (int child = 0; child < rows->rowCount(group); ++child) {
                lines.append(line(rows->index(child, 0, group), QStringLiteral("  ")));
            }
        }
        return lines;
    }

    // The plain list exists from construction on and stays there, hidden, while the tree is shown.
    // Tests of the tree can still use rowsOf() and groupNamed().
    static QListView *viewOf(MergeDialog &dialog)
    {
        return dialog.findChild<QListView *>();
    }

    // This model is there, empty, before any search, so a model tester can be attached early and
    // watch the rows being added.
    static QStandardItemModel *rowsOf(MergeDialog &dialog)
    {
        return qobject_cast<QStandardItemModel *>(viewOf(dialog)->model());
    }

    // The cast gives null for the default delegate every list view starts with, so null here means
    // that no search has finished yet.
    static MergeDelegate *delegateOf(MergeDialog &dialog)
    {
        return qobject_cast<MergeDelegate *>(viewOf(dialog)->itemDelegate());
    }

    // The search has run once the delegate is in place.
    static bool waitForSearch(MergeDialog &dialog)
    {
        // qWaitFor() runs the event loop and gives up after five seconds, so the result has to be
        // checked. The delegate stays once set: for a dialog that has searched already this
        // returns true at once and says nothing about another search.
        return QTest::qWaitFor([&dialog] {
            return delegateOf(dialog) != nullptr;
        });
    }

    static QStandardItem *groupNamed(MergeDialog &dialog, const QString &name)
    {
        // findItems() looks at top-level rows only, so the children of Anna's group, also named
        // Anna, do not count. Two groups of the same name give null just as none does, so a test
        // cannot go on with the wrong one.
        const QList<QStandardItem *> items = rowsOf(dialog)->findItems(name);
        return items.size() == 1 ? items.first() : nullptr;
    }

    // Each merged person of the store as its sorted contact URIs, persons sorted.
    static QStringList storedPersons()
    {
        const QMultiHash<QString, QString> links = PersonManager::instance()->allPersons();
        QStringList persons;
        const QStringList keys = links.uniqueKeys();
        for (const QString &person : keys) {
            QStringList contacts = links.values(person);
            contacts.sort();
            persons.append(contacts.join(QLatin1Char(' ')));
        }
        persons.sort();
        return persons;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_env.setUp());
    }

    void init()
    {
        // Some tests turn this off to get a model that is still loading. The book outlives them,
        // so the setting is restored before each test.
        m_env.book().setCompleteOnCreate(true);
    }

    // Every test ends with no model alive; forget the contacts and the merges.
    void cleanup()
    {
        QVERIFY(m_env.reset());
    }

    // A search says "Searching…" at once, with Ok off; the groups are then listed a slice at
    // a time, the event loop running in between with the progress shown, and Ok comes on once
    // every group is there.
    void searchShowsProgress_data()
    {
        QTest::addColumn<bool>("detailed");

        QTest::newRow("list") << false;
        QTest::newRow("review tree") << true;
    }

    void searchShowsProgress()
    {
        QFETCH(bool, detailed);

        QStringList names;
        // Dividing by two gives each name to two contacts: 0 and 1 are "Person 00", 78 and 79 are
        // "Person 39". The 80 contacts make 40 groups, and the two digits keep the sort by name in
        // number order.
        for (int n = 0; n < 80; ++n) {
            names.append(QStringLiteral("Person %1").arg(n / 2, 2, 10, QLatin1Char('0')));
        }
        addContacts(names);
        SlowPhotoModel model;
        QAbstractItemModelTester tester(&model);
        MergeDialog dialog;
        dialog.setDetailedGroups(detailed);
        dialog.setPersonsModel(&model);
        dialog.show();

        // No event has been processed since setPersonsModel(), so the progress and the disabled Ok
        // button must already be in place when that call returns.
        auto *progress = dialog.findChild<QWidget *>(QStringLiteral("searchProgress"));
        QVERIFY(progress && progress->isVisible());
        QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("searchProgressLabel"))->text(), QStringLiteral("Searching…"));
        QPushButton *ok = dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
        QVERIFY(!ok->isEnabled());

        auto *bar = progress->findChild<QProgressBar *>();
        QAbstractItemView *view = detailed ? static_cast<QAbstractItemView *>(treeOf(dialog)) : viewOf(dialog);
        bool sawPartList = false;
        // A timer with interval 0 fires whenever the event loop gets a turn. It can see the dialog
        // between two slices only if the listing really gives control back.
        QTimer sampler;
        connect(&sampler, &QTimer::timeout, this, [&]() {
            const int rows = view->model()->rowCount();
            // A maximum of 0 is the busy state of a progress bar, without a known amount. The
            // sample counts only when some groups but not all are done and the view has fewer than
            // its 40 rows.
            if (progress->isVisible() && bar->maximum() > 0 && bar->value() > 0 && bar->value() < bar->maximum() && rows < 40) {
                sawPartList = true;
            }
        });
        sampler.start(0);
        QVERIFY(waitForSearch(dialog));
        sampler.stop();
        QVERIFY(sawPartList);
        QVERIFY(progress->isHidden());
        QVERIFY(ok->isEnabled());
        QCOMPARE(view->model()->rowCount(), 40);
        // Nine characters are the length of "Person 00". Cutting there drops the group size that
        // the tree adds, so one check serves both looks.
        QCOMPARE(view->model()->index(0, 0).data().toString().left(9), QStringLiteral("Person 00"));
        QCOMPARE(view->model()->index(39, 0).data().toString().left(9), QStringLiteral("Person 39"));
    }

    // A dialog closed while it lists the groups takes the rows it had made with it (the
    // sanitizer build sees any left behind), and the rest of the listing never runs.
    void closedWhileListing()
    {
        QStringList names;
        // 120 contacts make 60 groups, enough slow photos for the listing to be still under way
        // when the dialog is deleted.
        for (int n = 0; n < 120; ++n) {
            names.append(QStringLiteral("Person %1").arg(n / 2, 2, 10, QLatin1Char('0')));
        }
        addContacts(names);
        SlowPhotoModel model;
        QAbstractItemModelTester tester(&model);
        auto *dialog = new MergeDialog;
        dialog->setDetailedGroups(true);
        dialog->setPersonsModel(&model);
        dialog->show();
        auto *bar = dialog->findChild<QProgressBar *>();
        QVERIFY(bar);
        // Waits for the first progress of the listing. The next check makes sure it has not
        // finished; otherwise the deletion below would test nothing.
        QTRY_VERIFY(bar->maximum() > 0 && bar->value() > 0);
        QVERIFY(bar->value() < bar->maximum());
        QPointer<MergeDialog> gone(dialog);
        delete dialog;
        // Gives pending events a turn after the deletion. A slice still queued for the dialog
        // would run here and touch freed memory.
        QTest::qWait(0);
        QVERIFY(gone.isNull());
    }

    // The dialog before any model: its texts, its parts in order, and no search.
    void construction()
    {
        MergeDialog dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Duplicates Manager"));
        QCOMPARE(dialog.minimumSize(), QSize(450, 350));

        auto *layout = qobject_cast<QVBoxLayout *>(dialog.layout());
        QVERIFY(layout);
        // The positions checked below are label 0, list 1, busy animation 2 and buttons 3.
        QCOMPARE(layout->count(), 4);
        auto *label = qobject_cast<QLabel *>(layout->itemAt(0)->widget());
        QVERIFY(label);
        QCOMPARE(label->text(), QStringLiteral("Select contacts to be merged"));
        QListView *view = viewOf(dialog);
        QCOMPARE(layout->itemAt(1)->widget(), view);
        QCOMPARE(view->editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(view->model()->rowCount(), 0);
        // waitForSearch() depends on this: a delegate set at construction would make every wait
        // end at once.
        QVERIFY(!delegateOf(dialog));
        auto *busy = qobject_cast<Orvel::PixmapSequenceWidget *>(layout->itemAt(2)->widget());
        QVERIFY(busy);
        QVERIFY(busy->isHidden());
        QCOMPARE(busy->interval(), 100);
        auto *buttons = qobject_cast<QDialogButtonBox *>(layout->itemAt(3)->widget());
        QVERIFY(buttons);
        QCOMPARE(buttons->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    }

    // Matches become one row per group, showing the group's first person, with one child per
    // match showing the match's second person; rows are sorted by name.
    void groups_data()
    {
        QTest::addColumn<QStringList>("names");
        // Per row: the shown name, the row's person, ">", the persons of its children.
        QTest::addColumn<QStringList>("rows");

        // A group of n persons has n(n-1)/2 matches, one child each. Three Annas match as 1-2, 1-3
        // and 2-3; the children show the second person of each match, so contact 3 appears twice.
        const QString anna = QStringLiteral("Anna");
        const QString bob = QStringLiteral("Bob");
        QTest::newRow("three of a name: one row, children B, C, C")
            << QStringList{anna, anna, anna}
            << QStringList{QStringLiteral("Anna fake://00001 > fake://00002 fake://00003 fake://00003")};
        // Four persons give six matches: 1-2, 1-3, 2-3, 1-4, 2-4, 3-4. By their second person that
        // is 2, 3, 3, 4, 4, 4.
        QTest::newRow("four of a name: one row")
            << QStringList{anna, anna, anna, anna}
            << QStringList{QStringLiteral("Anna fake://00001 > fake://00002 fake://00003 fake://00003 fake://00004 fake://00004 fake://00004")};
        // Zoe was added first, yet Adam's row comes first: the order of rows follows the names,
        // not the contacts.
        QTest::newRow("two pairs, sorted by name")
            << QStringList{QStringLiteral("Zoe"), QStringLiteral("Adam"), QStringLiteral("Zoe"), QStringLiteral("Adam")}
            << QStringList{QStringLiteral("Adam fake://00002 > fake://00004"), QStringLiteral("Zoe fake://00001 > fake://00003")};
        QTest::newRow("others between a pair")
            << QStringList{bob, anna, QStringLiteral("Carl"), anna}
            << QStringList{QStringLiteral("Anna fake://00002 > fake://00004")};
        QTest::newRow("no duplicates") << QStringList{anna, bob} << QStringList{};
    }
    void groups()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, rows);

        addContacts(names);
        PersonsModel model;
        QAbstractItemModelTester personsTester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        MergeDialog dialog;
        // Attached before the search, so that it follows the insertion of every row and not only
        // the final state.
        QAbstractItemModelTester rowsTester(rowsOf(dialog), QAbstractItemModelTester::FailureReportingMode::QtTest);
        dialog.setPersonsModel(&model);
        QVERIFY(waitForSearch(dialog));

        auto checkItem = [](const QStandardItem *item, const QPersistentModelIndex &person) {
            QCOMPARE(item->text(), person.data(PersonsModel::FormattedNameRole).toString());
            QVERIFY(item->isCheckable());
            QCOMPARE(item->checkState(), Qt::Unchecked);
            QCOMPARE(item->sizeHint(), QSize(35, 35));
            QCOMPARE(item->data(Orvel::ExtendableItemDelegate::ShowExtensionIndicatorRole), QVariant(true));
            const QImage photo = person.data(PersonsModel::PhotoRole).value<QImage>();
            const QImage shown = item->icon().pixmap(photo.size()).toImage();
            // Each photo is one plain colour, so the middle pixel is enough to tell whose photo
            // the icon shows, and rounding or smoothing at the edges does not matter.
            QCOMPARE(shown.pixelColor(photo.width() / 2, photo.height() / 2), photo.pixelColor(photo.width() / 2, photo.height() / 2));
        };

        QStandardItemModel *items = rowsOf(dialog);
        QStringList shown;
        for (int row = 0; row < items->rowCount(); ++row) {
            const QStandardItem *group = items->item(row);
            QVERIFY(!group->data(Orvel::ItemMatchRole).isValid());
            QVERIFY(group->rowCount() > 0);
            // The group row carries no match of its own. The person it stands for is the first
            // person of its first child's match, which is why a group without children would be an
            // error.
            const Match first = group->child(0)->data(Orvel::ItemMatchRole).value<Match>();
            checkItem(group, first.firstIndex);
            // A failed check inside the lambda returns from the lambda only. Without this test the
            // function would go on with a wrong row.
            if (QTest::currentTestFailed()) {
                return;
            }
            QStringList line{group->text(), first.firstIndex.data(PersonsModel::PersonUriRole).toString(), QStringLiteral(">")};
            for (int child = 0; child < group->rowCount(); ++child) {
                const QStandardItem *item = group->child(child);
                const Match match = item->data(Orvel::ItemMatchRole).value<Match>();
                // With the default rules the name is the only possible reason.
                QCOMPARE(match.reasons, QList<Match::MatchReason>{Match::NameMatch});
                checkItem(item, match.secondIndex);
                if (QTest::currentTestFailed()) {
                    return;
                }
                line.append(match.secondIndex.data(PersonsModel::PersonUriRole).toString());
            }
            shown.append(line.join(QLatin1Char(' ')));
        }
        QCOMPARE(shown, rows);
    }

    void chainedMatchesAreOneGroup_data()
    {
        // Where the card that shares the others' address and number comes among the three.
        QTest::addColumn<int>("link");
        // The value is the place where the linking card is inserted: with 1 the order is Ann, Cy,
        // Bea. All three names differ, so only the shared address and number can join them, and
        // Ann and Bea have nothing in common directly.
        QTest::newRow("link first") << 0;
        QTest::newRow("link in the middle") << 1;
        QTest::newRow("link last") << 2;
    }
    // Ann and the link share an address, Bea and the link a number: the list and the review
    // tree show one group of the three, and merging it makes one person of them.
    void chainedMatchesAreOneGroup()
    {
        QFETCH(int, link);
        const QStringList address{QStringLiteral("chain@example.org")};
        const QStringList number{QStringLiteral("+49 30 5550099")};
        QList<QVariantMap> cards{{{QStringLiteral("name"), QStringLiteral("Ann")}, {QStringLiteral("all-email"), address}},
                                 {{QStringLiteral("name"), QStringLiteral("Bea")}, {QStringLiteral("all-phoneNumber"), number}}};
        cards.insert(link,
                     {{QStringLiteral("name"), QStringLiteral("Cy")},
                      {QStringLiteral("all-email"), address},
                      {QStringLiteral("all-phoneNumber"), number}});
        for (int i = 0; i < cards.size(); ++i) {
            m_env.book().add(contactUri(i + 1), cards.at(i));
        }
        PersonsModel model;
        QAbstractItemModelTester personsTester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        MergeDialog dialog;
        QAbstractItemModelTester rowsTester(rowsOf(dialog), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Set before the model, because setPersonsModel() starts the search with the rules then in
        // force.
        dialog.setRules(Orvel::DuplicatesFinder::SharedEmail | Orvel::DuplicatesFinder::SharedPhone);
        dialog.setDetailedGroups(true);
        dialog.setPersonsModel(&model);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(waitForSearch(dialog));

        QCOMPARE(rowsOf(dialog)->rowCount(), 1);
        const QStringList tree = treeRows(dialog);
        // One line for the group and one for each of its three persons.
        QCOMPARE(tree.size(), 4);
        QVERIFY2(tree.first().contains(QLatin1String("(3 persons)")), qPrintable(tree.first()));

        // The box is checked in the plain list's model although the tree is on screen; both looks
        // share the check state.
        rowsOf(dialog)->item(0)->setCheckState(Qt::Checked);
        QSignalSpy accepted(&dialog, &QDialog::accepted);
        dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        // wait() needs a signal that comes after it is called, so this also shows that accepting
        // happens after click() has returned. The expected person is the same for all three
        // orders, since the URIs follow the position and not the name.
        QVERIFY(accepted.wait());
        QCOMPARE(storedPersons(), QStringList{QStringLiteral("fake://00001 fake://00002 fake://00003")});
    }

    // The photo of every type a model may give becomes the row's icon; others log a warning.
    void decorations_data()
    {
        QTest::addColumn<QVariant>("photo");
        QTest::addColumn<QColor>("colour"); // invalid: an empty icon and the warning

        QImage image(40, 40, QImage::Format_ARGB32);
        image.fill(Qt::red);
        QPixmap pixmap(40, 40);
        pixmap.fill(Qt::green);
        QPixmap iconPixmap(40, 40);
        iconPixmap.fill(Qt::blue);

        QTest::newRow("image") << QVariant(image) << QColor(Qt::red);
        QTest::newRow("pixmap") << QVariant(pixmap) << QColor(Qt::green);
        QTest::newRow("icon") << QVariant(QIcon(iconPixmap)) << QColor(Qt::blue);
        // A file name is not loaded as a picture; a string counts as an unknown type like any
        // other.
        QTest::newRow("string") << QVariant(QStringLiteral("photo.png")) << QColor();
        QTest::newRow("no photo") << QVariant() << QColor();
    }
    void decorations()
    {
        QFETCH(QVariant, photo);
        QFETCH(QColor, colour);

        addContacts({QStringLiteral("Anna"), QStringLiteral("Anna")});
        PhotoModel model(photo);
        MergeDialog dialog;
        // Created before the model is set, so that it catches the warnings logged while the rows
        // are made.
        WarningLog log;
        dialog.setPersonsModel(&model);
        QVERIFY(waitForSearch(dialog));

        const QStandardItem *group = rowsOf(dialog)->item(0);
        QVERIFY(group);
        const QStandardItem *child = group->child(0);
        QVERIFY(child);
        const QStringList warnings = log.messages().filter(QStringLiteral("unknown decoration type"));
        // The group row and its child get their icons separately, so both are checked.
        for (const QStandardItem *item : {group, child}) {
            const QIcon icon = item->icon();
            if (colour.isValid()) {
                QCOMPARE(icon.pixmap(40, 40).toImage().pixelColor(20, 20), colour);
            } else {
                QVERIFY(icon.isNull());
            }
        }
        if (colour.isValid()) {
            QVERIFY(warnings.isEmpty());
        } else {
            // One warning for the group row and one for its child. The type name is compared only
            // for the string, as a missing photo has no type to name.
            QCOMPARE(warnings.size(), 2);
            if (photo.isValid()) {
                QCOMPARE(warnings.first(), QStringLiteral("unknown decoration type QString"));
            }
        }
    }

    // A model that is still loading is searched once it reports; the dialog searches only once.
    void lateModel()
    {
        m_env.book().setCompleteOnCreate(false);
        PersonsModel model;
        QAbstractItemModelTester personsTester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        MergeDialog dialog;
        WarningLog log;

        dialog.setPersonsModel(&model);
        // The refusal is logged within the call itself, before any event is processed.
        QCOMPARE(log.messages(), QStringList{launchWarning});

        // Loaded, but still empty: nothing to search yet.
        Q_EMIT model.modelInitialized(true);
        QCOMPARE(log.messages(), (QStringList{launchWarning, launchWarning}));
        QTest::qWait(0);
        QVERIFY(!delegateOf(dialog));

        addContacts({QStringLiteral("Anna"), QStringLiteral("Bob"), QStringLiteral("Anna")});
        // Completes the fetch that was held back. The model reports on its own now, and the search
        // starts without a further warning, so the count stays at two.
        m_env.book().finishInitialFetch();
        QVERIFY(model.isInitialized());
        QVERIFY(waitForSearch(dialog));
        QCOMPARE(log.messages().size(), 2);
        QCOMPARE(rowsOf(dialog)->rowCount(), 1);
        MergeDelegate *delegate = delegateOf(dialog);

        Q_EMIT model.modelInitialized(true);
        // The signal reaches the dialog again and is refused with a third warning. The unchanged
        // delegate and the single child below show that no second search replaced or doubled the
        // rows.
        QCOMPARE(log.messages(), (QStringList{launchWarning, launchWarning, launchWarning}));
        QCoreApplication::processEvents();
        QCOMPARE(delegateOf(dialog), delegate);
        QCOMPARE(rowsOf(dialog)->rowCount(), 1);
        QCOMPARE(rowsOf(dialog)->item(0)->rowCount(), 1);
    }

    // Without a model there is nothing to search.
    void noModel()
    {
        MergeDialog dialog;
        WarningLog log;
        dialog.setPersonsModel(nullptr);
        // Setting no model is accepted silently; the warning comes only when a search is asked
        // for.
        QVERIFY(log.messages().isEmpty());
        // Calls the slot by its name through the meta-object, which needs no access to it in C++.
        // The call returns false if there is no such slot, so renaming it is noticed here.
        QVERIFY(QMetaObject::invokeMethod(&dialog, "searchForDuplicates"));
        QCOMPARE(log.messages(), QStringList{launchWarning});
        QCoreApplication::processEvents();
        QVERIFY(!delegateOf(dialog));
    }

    // A model replaced before it reports no longer starts the search.
    void replacedModel()
    {
        m_env.book().setCompleteOnCreate(false);
        addContacts({QStringLiteral("Anna"), QStringLiteral("Anna")});
        PersonsModel first;
        PersonsModel second;
        MergeDialog dialog;
        dialog.setPersonsModel(&first);
        QVERIFY(waitForSearch(dialog));
        const Match match = rowsOf(dialog)->item(0)->child(0)->data(Orvel::ItemMatchRole).value<Match>();
        // A match keeps indexes into the model that was searched, which shows that the rows came
        // from the first model.
        QCOMPARE(match.firstIndex.model(), &first);

        WarningLog log;
        dialog.setPersonsModel(&second);
        QCOMPARE(log.messages(), QStringList{launchWarning});
        Q_EMIT first.modelInitialized(true);
        // A dialog still connected to the first model would answer its signal with another
        // warning, as lateModel() shows. The count staying at one proves the connection was
        // dropped.
        QCOMPARE(log.messages().size(), 1);
    }

    // Ok merges the matches of the checked rows, and only theirs, then closes as accepted.
    void merge_data()
    {
        // The columns checked, partlyChecked and childrenChecked hold the names of groups to mark
        // in that way, and persons is the content expected in the store afterwards. Each group
        // name must be unique in its row, because groupNamed() refuses doubles.
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("checked");
        QTest::addColumn<QStringList>("partlyChecked");
        QTest::addColumn<QStringList>("childrenChecked");
        QTest::addColumn<QStringList>("persons");

        const QString anna = QStringLiteral("Anna");
        const QString bob = QStringLiteral("Bob");
        QTest::newRow("one of two groups")
            << QStringList{anna, bob, anna, bob} << QStringList{anna} << QStringList{} << QStringList{}
            << QStringList{QStringLiteral("fake://00001 fake://00003")};
        QTest::newRow("both groups")
            << QStringList{anna, bob, anna, bob} << QStringList{anna, bob} << QStringList{} << QStringList{}
            << QStringList{QStringLiteral("fake://00001 fake://00003"), QStringLiteral("fake://00002 fake://00004")};
        // The group's three matches, 1-2, 1-3 and 2-3, overlap, yet they must end in one person
        // and not in three.
        QTest::newRow("a group of three becomes one person")
            << QStringList{anna, anna, anna} << QStringList{anna} << QStringList{} << QStringList{}
            << QStringList{QStringLiteral("fake://00001 fake://00002 fake://00003")};
        QTest::newRow("checked children alone merge nothing")
            << QStringList{anna, anna} << QStringList{} << QStringList{} << QStringList{anna} << QStringList{};
        QTest::newRow("a partly checked row merges nothing")
            << QStringList{anna, anna} << QStringList{} << QStringList{anna} << QStringList{} << QStringList{};
        // Ok without any choice still closes the dialog as accepted; it just leaves the store
        // empty.
        QTest::newRow("nothing checked") << QStringList{anna, anna} << QStringList{} << QStringList{} << QStringList{}
                                         << QStringList{};
        QTest::newRow("no duplicates") << QStringList{anna, bob} << QStringList{} << QStringList{} << QStringList{}
                                       << QStringList{};
    }
    void merge()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, checked);
        QFETCH(QStringList, partlyChecked);
        QFETCH(QStringList, childrenChecked);
        QFETCH(QStringList, persons);

        addContacts(names);
        PersonsModel model;
        QAbstractItemModelTester personsTester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        MergeDialog dialog;
        dialog.setPersonsModel(&model);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(waitForSearch(dialog));

        for (const QString &name : qAsConst(checked)) {
            QStandardItem *group = groupNamed(dialog, name);
            QVERIFY(group);
            group->setCheckState(Qt::Checked);
        }
        for (const QString &name : qAsConst(partlyChecked)) {
            QStandardItem *group = groupNamed(dialog, name);
            QVERIFY(group);
            group->setCheckState(Qt::PartiallyChecked);
        }
        for (const QString &name : qAsConst(childrenChecked)) {
            QStandardItem *group = groupNamed(dialog, name);
            QVERIFY(group);
            for (int i = 0; i < group->rowCount(); ++i) {
                group->child(i)->setCheckState(Qt::Checked);
            }
        }

        // Both spies exist before the click, so a signal sent during the click would be recorded
        // and fail the check that accepted is still empty.
        QSignalSpy accepted(&dialog, &QDialog::accepted);
        QSignalSpy rejected(&dialog, &QDialog::rejected);
        QVERIFY(accepted.isValid());
        QVERIFY(rejected.isValid());
        auto *buttons = dialog.findChild<QDialogButtonBox *>();
        QVERIFY(buttons);
        buttons->button(QDialogButtonBox::Ok)->click();

        // Merging happens later; meanwhile the dialog stays open and busy.
        QVERIFY(dialog.isVisible());
        QVERIFY(accepted.isEmpty());
        QVERIFY(dialog.findChild<Orvel::PixmapSequenceWidget *>()->isVisible());
        QVERIFY(!viewOf(dialog)->isEnabled());
        QVERIFY(buttons->button(QDialogButtonBox::Ok)->isEnabled());
        // The event loop has not run since the click, so the store must still be untouched.
        QCOMPARE(storedPersons(), QStringList{});

        QVERIFY(accepted.wait());
        QCOMPARE(accepted.count(), 1);
        QVERIFY(rejected.isEmpty());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!dialog.isVisible());
        QCOMPARE(storedPersons(), persons);

        int rows = names.size();
        for (const QString &person : qAsConst(persons)) {
            // A person made of k contacts has k - 1 spaces in its line, and merging removes as
            // many rows from the model. Two pairs out of four contacts leave 4 - 1 - 1 = 2 rows, a
            // group of three leaves 3 - 2 = 1.
            rows -= person.count(QLatin1Char(' '));
        }
        QCOMPARE(model.rowCount(), rows);
    }

    // Cancel closes the dialog as rejected and merges nothing.
    void cancel()
    {
        addContacts({QStringLiteral("Anna"), QStringLiteral("Anna")});
        PersonsModel model;
        MergeDialog dialog;
        dialog.setPersonsModel(&model);
        dialog.show();
        QVERIFY(waitForSearch(dialog));
        // A group is checked so that there is something Cancel could merge by mistake.
        rowsOf(dialog)->item(0)->setCheckState(Qt::Checked);

        QSignalSpy rejected(&dialog, &QDialog::rejected);
        QVERIFY(rejected.isValid());
        dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel)->click();
        QCOMPARE(rejected.count(), 1);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        // Merging runs later than the click, so a merge started wrongly gets its turn here before
        // the store is read.
        QTest::qWait(0);
        QCOMPARE(storedPersons(), QStringList{});
    }

    // The view's selection and double clicks reach the delegate once the rows are shown.
    void selectionAndDoubleClickExtend()
    {
        addContacts({QStringLiteral("Anna"), QStringLiteral("Bob"), QStringLiteral("Anna"), QStringLiteral("Bob")});
        PersonsModel model;
        MergeDialog dialog;
        dialog.setPersonsModel(&model);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(waitForSearch(dialog));
        QListView *view = viewOf(dialog);
        MergeDelegate *delegate = delegateOf(dialog);
        QCOMPARE(delegate->parent(), view);
        // The rows are sorted by name, so Anna is row 0 and Bob row 1.
        const QModelIndex anna = rowsOf(dialog)->index(0, 0);
        const QModelIndex bob = rowsOf(dialog)->index(1, 0);

        // A name changed since the search shows in the extender.
        m_env.book().change(contactUri(3), {{QStringLiteral("name"), QStringLiteral("Anne")}});

        view->selectionModel()->select(anna, QItemSelectionModel::ClearAndSelect);
        QVERIFY(delegate->isExtended(anna));
        auto *label = qobject_cast<QLabel *>(delegate->extender(anna));
        QVERIFY(label);
        // Contact 3 is the second person of Anna's match. The extender reads its name when it is
        // opened, so it shows the new "Anne" although the search found "Anna".
        QCOMPARE(label->text(), QStringLiteral("Anne: Name<p/>"));

        // Selecting another row closes the extender of the one before, so the selection keeps one
        // row open.
        view->selectionModel()->select(bob, QItemSelectionModel::ClearAndSelect);
        QVERIFY(!delegate->isExtended(anna));
        QVERIFY(delegate->isExtended(bob));

        // A double click toggles a row: Bob's is open and closes, Anna's is closed and opens. The
        // signal is sent directly, without the mouse events that would change the selection too.
        Q_EMIT view->doubleClicked(bob);
        QVERIFY(!delegate->isExtended(bob));
        Q_EMIT view->doubleClicked(anna);
        QVERIFY(delegate->isExtended(anna));
    }

    void rules_data()
    {
        QTest::addColumn<bool>("setRules");
        QTest::addColumn<QStringList>("rows");
        // The two Bobs have the same name exactly and are found either way. "Smith, Anna" and
        // "anna smith" are only similar, so they appear just with all rules on.
        QTest::newRow("exact names by default") << false << QStringList{QStringLiteral("Bob: Name")};
        QTest::newRow("all rules, opted in") << true << QStringList{QStringLiteral("Bob: Name"), QStringLiteral("Smith, Anna: Similar name")};
    }
    // The rules are opt-in; the reasons each group was found for show in its extender.
    void rules()
    {
        QFETCH(bool, setRules);
        QFETCH(QStringList, rows);
        addContacts({QStringLiteral("Smith, Anna"), QStringLiteral("Bob"), QStringLiteral("anna smith"), QStringLiteral("Bob")});
        PersonsModel model;
        MergeDialog dialog;
        QCOMPARE(dialog.rules(), Orvel::DuplicatesFinder::Rules(Orvel::DuplicatesFinder::ExactName));
        if (setRules) {
            dialog.setRules(Orvel::DuplicatesFinder::AllRules);
            QCOMPARE(dialog.rules(), Orvel::DuplicatesFinder::Rules(Orvel::DuplicatesFinder::AllRules));
        }
        QAbstractItemModelTester rowsTester(rowsOf(dialog), QAbstractItemModelTester::FailureReportingMode::QtTest);
        dialog.setPersonsModel(&model);
        QVERIFY(waitForSearch(dialog));
        QStringList shown;
        for (int row = 0; row < rowsOf(dialog)->rowCount(); ++row) {
            const QStandardItem *group = rowsOf(dialog)->item(row);
            // Each group here is a pair with a single match, so the first child holds all its
            // reasons.
            shown << group->text() + QStringLiteral(": ") + group->child(0)->data(Orvel::ItemMatchRole).value<Match>().matchReasons().join(QLatin1Char(','));
        }
        QCOMPARE(shown, rows);
    }

    // Offered, "Not the Same Person" records the selected group's persons as different people
    // and takes the group off the list; a later search does not suggest them again.
    void notTheSamePerson()
    {
        // Anna is contacts 1, 3 and 5, Bob is 2 and 4.
        addContacts({QStringLiteral("Anna"), QStringLiteral("Bob"), QStringLiteral("Anna"), QStringLiteral("Bob"), QStringLiteral("Anna")});
        PersonsModel model;
        {
            MergeDialog plain;
            // Without the offer there are only Ok and Cancel.
            QCOMPARE(plain.findChild<QDialogButtonBox *>()->buttons().size(), 2);
            QVERIFY(!plain.isKeepApartOffered());
        }
        MergeDialog dialog;
        QAbstractItemModelTester rowsTester(rowsOf(dialog), QAbstractItemModelTester::FailureReportingMode::QtTest);
        dialog.setKeepApartOffered(true);
        QVERIFY(dialog.isKeepApartOffered());
        // Nothing to keep apart before the search.
        for (QAbstractButton *button : dialog.findChild<QDialogButtonBox *>()->buttons()) {
            QCOMPARE(button->isEnabled(), button->text() != QLatin1String("Not the Same Person"));
        }
        dialog.setPersonsModel(&model);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(waitForSearch(dialog));
        QPushButton *keepApart = nullptr;
        for (QAbstractButton *button : dialog.findChild<QDialogButtonBox *>()->buttons()) {
            // The button is not one of the standard ones, so it is found by the text it shows.
            if (button->text() == QLatin1String("Not the Same Person")) {
                keepApart = qobject_cast<QPushButton *>(button);
            }
        }
        QVERIFY(keepApart);

        QListView *view = viewOf(dialog);
        const QModelIndex anna = rowsOf(dialog)->index(0, 0);
        QCOMPARE(anna.data().toString(), QStringLiteral("Anna"));
        // Making the row current is enough to enable the button. The index must not be used after
        // the click, which removes its row.
        view->setCurrentIndex(anna);
        QVERIFY(keepApart->isEnabled());
        keepApart->click();
        QCOMPARE(rowsOf(dialog)->rowCount(), 1);
        QCOMPARE(rowsOf(dialog)->index(0, 0).data().toString(), QStringLiteral("Bob"));
        QVERIFY(PersonManager::instance()->isKeptApart(contactUri(1), contactUri(3)));
        QVERIFY(PersonManager::instance()->isKeptApart(contactUri(3), contactUri(5)));
        // Every pair of the three is recorded, not only neighbours: 1-3, 3-5 and also 1-5. A pair
        // left out could be suggested again.
        QVERIFY(PersonManager::instance()->isKeptApart(contactUri(1), contactUri(5)));

        // A new dialog on the same model runs a fresh search, so a missing Anna row comes from the
        // records and not from the row removed in the first dialog.
        MergeDialog again;
        again.setPersonsModel(&model);
        QVERIFY(waitForSearch(again));
        QCOMPARE(rowsOf(again)->rowCount(), 1);
        QCOMPARE(rowsOf(again)->index(0, 0).data().toString(), QStringLiteral("Bob"));

        // The records are taken back because later tests use the same URIs, and a pair still kept
        // apart would not be suggested to them.
        for (const auto &pair : PersonManager::instance()->allKeptApart()) {
            QVERIFY(PersonManager::instance()->forgetKeepApart(pair.first, pair.second));
        }
    }

    // The review tree lists every person of a group with addresses, sources and reasons, and
    // the group's size; the plain list stays as it was.
    void detailedGroups_data()
    {
        QTest::addColumn<QStringList>("contacts");
        QTest::addColumn<QStringList>("rows");

        QStringList many;
        // The group row shows name, size and reason; its address and source cells stay empty.
        QStringList manyRows{QStringLiteral("Anna (23 persons) |  |  | same name")};
        for (int i = 1; i <= 23; ++i) {
            const QString address = QStringLiteral("anna%1@example.org").arg(i);
            many.append(QStringLiteral("fake://%1 Anna %2").arg(contactUri(i).mid(7), address));
            // The persons come in contact order, so anna10 follows anna9 and not anna1. These URIs
            // name no address book, and the source cell shows the scheme "fake" instead.
            manyRows.append(QStringLiteral("  Anna | %1 | fake | same name").arg(address));
        }
        QTest::newRow("23 of a name, none cut off") << many << manyRows;
        QTest::newRow("address books from the URI, each address once")
            << QStringList{QStringLiteral("fake://personal/bob Bob bob@example.org bob@example.org bob@work.example"),
                           QStringLiteral("fake://work/bob Bob"), QStringLiteral("fake://carol Carol carol@example.org")}
            << QStringList{QStringLiteral("Bob (2 persons) |  |  | same name"),
                           QStringLiteral("  Bob | bob@example.org, bob@work.example | personal | same name"),
                           QStringLiteral("  Bob |  | work | same name")};
    }
    void detailedGroups()
    {
        QFETCH(QStringList, contacts);
        QFETCH(QStringList, rows);

        addDescribedContacts(contacts);
        PersonsModel model;
        MergeDialog dialog;
        QVERIFY(!dialog.detailedGroups());
        QVERIFY(!treeOf(dialog));
        dialog.setDetailedGroups(true);
        QVERIFY(dialog.detailedGroups());
        // The tree has its model as soon as it is turned on, so the tester sees it being filled by
        // the search.
        QAbstractItemModelTester treeTester(treeOf(dialog)->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        dialog.setPersonsModel(&model);
        QVERIFY(waitForSearch(dialog));
        QCOMPARE(treeRows(dialog), rows);
        // The plain list keeps its one row per group.
        QCOMPARE(rowsOf(dialog)->rowCount(), 1);
    }

    // Turned on after the search, the tree shows the groups found; turned off, the list is back,
    // and a group checked in one look is checked in the other.
    void detailedGroupsAfterTheSearch()
    {
        addContacts({QStringLiteral("Anna"), QStringLiteral("Bob"), QStringLiteral("Anna"), QStringLiteral("Bob")});
        PersonsModel model;
        MergeDialog dialog;
        dialog.setPersonsModel(&model);
        // isVisible() is true only inside a window that is shown, so the checks of which look is
        // on screen need this.
        dialog.show();
        QVERIFY(waitForSearch(dialog));
        QVERIFY(viewOf(dialog)->isVisible());

        dialog.setDetailedGroups(true);
        QTreeView *tree = treeOf(dialog);
        QVERIFY(tree->isVisible());
        QVERIFY(!viewOf(dialog)->isVisible());
        QCOMPARE(tree->model()->rowCount(), 2);
        QCOMPARE(tree->model()->index(1, 0).data().toString(), QStringLiteral("Bob (2 persons)"));

        // Checks Bob through the tree and reads the result in the list; the next two lines go the
        // other way with Anna. Either look must change the same state.
        QVERIFY(tree->model()->setData(tree->model()->index(1, 0), Qt::Checked, Qt::CheckStateRole));
        QCOMPARE(groupNamed(dialog, QStringLiteral("Bob"))->checkState(), Qt::Checked);
        groupNamed(dialog, QStringLiteral("Anna"))->setCheckState(Qt::Checked);
        QCOMPARE(tree->model()->index(0, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));

        dialog.setDetailedGroups(false);
        // The tree is hidden and not deleted, so the pointer taken earlier is still valid.
        QVERIFY(!tree->isVisible());
        QVERIFY(viewOf(dialog)->isVisible());
    }

    // The keyboard alone checks a group, opens it and merges it: Space, Right, Enter.
    void keyboardChecksAndMerges()
    {
        addContacts({QStringLiteral("Anna"), QStringLiteral("Bob"), QStringLiteral("Anna"), QStringLiteral("Bob")});
        PersonsModel model;
        MergeDialog dialog;
        dialog.setDetailedGroups(true);
        dialog.setKeepApartOffered(true);
        dialog.setPersonsModel(&model);
        dialog.show();
        // Without an active window there is no focus widget, and the key presses below would have
        // no target.
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QVERIFY(waitForSearch(dialog));
        QTreeView *tree = treeOf(dialog);
        // The tree must have the focus by itself, without a click or Tab. All keys go to whichever
        // widget has it, so a lost focus makes the later checks fail.
        QCOMPARE(QApplication::focusWidget(), tree);

        // The first group is current: Down moves to Bob's, Space checks it, Right shows its persons.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        const QModelIndex bob = tree->model()->index(1, 0);
        QCOMPARE(bob.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        QCOMPARE(tree->model()->index(0, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        QVERIFY(tree->isExpanded(bob));

        QSignalSpy accepted(&dialog, &QDialog::accepted);
        QVERIFY(accepted.isValid());
        // Return is sent to the tree and still has to reach the Ok button. Only Bob's group was
        // checked, so only contacts 2 and 4 are merged.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(accepted.wait());
        QCOMPARE(storedPersons(), QStringList{QStringLiteral("fake://00002 fake://00004")});
    }

    // In the tree, "Not the Same Person" applies to the group of the current row, a person's
    // row too, and takes the group out of both looks.
    void notTheSamePersonInTheTree()
    {
        addContacts({QStringLiteral("Anna"), QStringLiteral("Bob"), QStringLiteral("Anna"), QStringLiteral("Bob")});
        PersonsModel model;
        MergeDialog dialog;
        dialog.setDetailedGroups(true);
        dialog.setKeepApartOffered(true);
        dialog.setPersonsModel(&model);
        QVERIFY(waitForSearch(dialog));
        QTreeView *tree = treeOf(dialog);
        QPushButton *keepApart = nullptr;
        for (QAbstractButton *button : dialog.findChild<QDialogButtonBox *>()->buttons()) {
            if (button->text() == QLatin1String("Not the Same Person")) {
                keepApart = qobject_cast<QPushButton *>(button);
            }
        }
        QVERIFY(keepApart);

        // The second person's row within the first group, Anna's. The button has to find the group
        // from the parent of that row.
        tree->setCurrentIndex(tree->model()->index(1, 0, tree->model()->index(0, 0)));
        QVERIFY(keepApart->isEnabled());
        keepApart->click();
        QVERIFY(PersonManager::instance()->isKeptApart(contactUri(1), contactUri(3)));
        // value() gives an empty string if the tree has no rows, so the comparison fails with a
        // message instead of a crash.
        QCOMPARE(treeRows(dialog).value(0), QStringLiteral("Bob (2 persons) |  |  | same name"));
        QCOMPARE(tree->model()->rowCount(), 1);
        QCOMPARE(rowsOf(dialog)->rowCount(), 1);
        QCOMPARE(rowsOf(dialog)->item(0)->text(), QStringLiteral("Bob"));

        for (const auto &pair : PersonManager::instance()->allKeptApart()) {
            QVERIFY(PersonManager::instance()->forgetKeepApart(pair.first, pair.second));
        }
    }

    // A person's row reads as what it shows, with or without an address: nothing a screen
    // reader hears is missing from the screen.
    void readerHearsWhatTheRowShows()
    {
        addDescribedContacts({QStringLiteral("fake://personal/alice Alice alice@example.org"), QStringLiteral("fake://work/alice Alice")});
        PersonsModel model;
        MergeDialog dialog;
        dialog.setDetailedGroups(true);
        dialog.setPersonsModel(&model);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(waitForSearch(dialog));
        const QAbstractItemModel *rows = treeOf(dialog)->model();
        const QModelIndex group = rows->index(0, 0);
        QCOMPARE(rows->rowCount(group), 2);
        QStringList heard;
        for (int person = 0; person < rows->rowCount(group); ++person) {
            const QModelIndex first = rows->index(person, 0, group);
            QStringList shown;
            for (int column = 0; column < rows->columnCount(group); ++column) {
                shown.append(first.siblingAtColumn(column).data().toString());
            }
            heard.append(first.data(Qt::AccessibleTextRole).toString());
            // The spoken text is taken apart at ", " and each part must be one whole cell of the
            // row; "from personal" loses its first five characters and is looked up as "personal".
            // This works as long as a person has at most one address, because several addresses
            // share a cell with the same separator.
            for (const QString &part : heard.last().split(QStringLiteral(", "))) {
                const QString said = part.startsWith(QLatin1String("from ")) ? part.mid(5) : part;
                QVERIFY2(shown.contains(said), qPrintable(part + QLatin1String(" not in ") + shown.join(QLatin1String(" | "))));
            }
        }
        // The second person has no address, and its text simply leaves that part out instead of
        // having an empty one.
        QCOMPARE(heard, (QStringList{QStringLiteral("Alice, alice@example.org, from personal, same name"), QStringLiteral("Alice, from work, same name")}));
    }

    // A screen reader finds a name on every element a user can operate, in either look, and
    // a group reads as its name, its size and why it was found.
    void accessibleNames_data()
    {
        QTest::addColumn<bool>("detailed");
        QTest::newRow("plain list") << false;
        QTest::newRow("review tree, groups open") << true;
    }
    void accessibleNames()
    {
        QFETCH(bool, detailed);
        // Bob has no duplicate, so the Alice group is the only row and can be taken as row 0.
        addDescribedContacts({QStringLiteral("fake://personal/alice Alice alice@example.org"), QStringLiteral("fake://work/alice Alice"),
                              QStringLiteral("fake://bob Bob")});
        PersonsModel model;
        MergeDialog dialog;
        dialog.setDetailedGroups(detailed);
        dialog.setKeepApartOffered(true);
        dialog.setPersonsModel(&model);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(waitForSearch(dialog));
        QAbstractItemView *view = detailed ? static_cast<QAbstractItemView *>(treeOf(dialog)) : viewOf(dialog);
        if (detailed) {
            // Collapsed rows are not on screen and are missing from the accessibility tree, so the
            // groups are opened to have the persons' rows checked as well.
            treeOf(dialog)->expandAll();
        }

        const QModelIndex group = view->model()->index(0, 0);
        QCOMPARE(group.data(Qt::AccessibleTextRole).toString(), QStringLiteral("Alice, 2 persons, same name"));
        QVERIFY(group.data(Qt::AccessibleDescriptionRole).toString().contains(QLatin1String("Alice")));
        if (detailed) {
            QCOMPARE(view->model()->index(0, 0, group).data(Qt::AccessibleTextRole).toString(),
                     QStringLiteral("Alice, alice@example.org, from personal, same name"));
        }
        QCOMPARE(WidgetsTest::unnamedInteractiveElements(&dialog), QStringList());
        // The checks above read the roles from the model. This one makes sure that the text also
        // arrives in the accessibility tree, where a screen reader gets it.
        QVERIFY(WidgetsTest::accessibleNames(&dialog).contains(QStringLiteral("Alice, 2 persons, same name")));
    }
};

// Widgets, pixmaps and key presses need a QApplication, which this macro creates.
QTEST_MAIN(MergeDialogTest)

#include "tst_mergedialog.moc"
