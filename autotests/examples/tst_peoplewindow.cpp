/*
 * Drives real People windows over the bundled sample with key presses and clicks, and compares
 * what lists, dialogs and the status bar show with what the library has stored. One database in a
 * temporary folder is opened once and one window serves the whole run, while some tests open a
 * second window over the same store. Merges and "different people" marks are stored, so cleanup()
 * has to bring back the 62 separate persons after each test, and init() gives the shared window
 * the activation and an empty search. Loading, the duplicates search and the closing of dialogs go
 * through the event loop, so the tests wait for a signal or retry a check.
 */
#include "peopleinput.h"
#include "peoplewindow.h"
#include "startup.h"

#include <Orvel/actions.h>
#include <Orvel/global.h>
#include <Orvel/mergedialog.h>
#include <Orvel/persondetailsview.h>
#include <Orvel/personmanager.h>
#include <Orvel/personsmodel.h>
#include <Orvel/personssortfilterproxymodel.h>

#include <Orvel/personcontactsview.h>
#include <Orvel/persondata.h>

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCollator>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QScrollBar>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QUndoStack>

#include <memory>

using namespace PeopleInput;

namespace
{
// The review lists its groups a slice at a time and enables Ok once all are there; a test that
// looks for a group or presses Return waits for that, not for the first row.
bool listed(const Orvel::MergeDialog *dialog)
{
    // A missing button box or Ok button counts as not listed yet, so this can be polled while the
    // dialog is still being set up.
    const auto *buttons = dialog->findChild<QDialogButtonBox *>();
    return buttons && buttons->button(QDialogButtonBox::Ok) && buttons->button(QDialogButtonBox::Ok)->isEnabled();
}

// Each person's contacts, in an order that does not depend on person ids or rows.
QList<QStringList> personGroups(const QAbstractItemModel *model)
{
    // Contacts are sorted within a person first, then the persons by their joined contacts. Rows
    // holding {c} and {b, a} become {a, b}, {c}, so two snapshots are equal exactly when the same
    // contacts belong together, even if a merge and its undo gave out new person ids.
    QList<QStringList> groups;
    for (int row = 0; row < model->rowCount(); ++row) {
        // The contacts are asked of the library by the row's person URI, not read from the model's
        // child rows.
        QStringList contacts = Orvel::PersonData(model->index(row, 0).data(Orvel::PersonsModel::PersonUriRole).toString()).contactUris();
        contacts.sort();
        groups.append(contacts);
    }
    std::sort(groups.begin(), groups.end(), [](const QStringList &a, const QStringList &b) {
        return a.join(QLatin1Char(' ')) < b.join(QLatin1Char(' '));
    });
    return groups;
}

// The interactive elements under @p iface that a screen reader could not name.
void collectUnnamed(QAccessibleInterface *iface, const QString &path, QStringList *unnamed)
{
    // An interface may have no object for a child, so null ends the descent here. A hidden element
    // is skipped with its whole subtree, since a user cannot reach what is in it.
    if (!iface || iface->state().invisible) {
        return;
    }
    // Elements with other roles, such as panes and labels, may go without a name, but their
    // children are still visited.
    static const QVector<QAccessible::Role> interactive = {
        QAccessible::PushButton, QAccessible::CheckBox, QAccessible::RadioButton, QAccessible::ButtonMenu,
        QAccessible::ButtonDropDown, QAccessible::ListItem, QAccessible::TreeItem, QAccessible::EditableText,
        QAccessible::ComboBox, QAccessible::SpinBox, QAccessible::List, QAccessible::Tree, QAccessible::MenuItem,
        QAccessible::PageTab,
    };
    // Rows of an item view are not QObjects, so object() is null for them and the path reads
    // "item" at that place. The path is there to help find the element when a test fails.
    const QString here = path + QLatin1Char('/') + QString::fromLatin1(iface->object() ? iface->object()->metaObject()->className() : "item");
    // A name made of blanks is as useless to a screen reader as none, hence the trimming.
    if (interactive.contains(iface->role()) && iface->text(QAccessible::Name).trimmed().isEmpty()) {
        unnamed->append(here + QStringLiteral(" (role %1)").arg(iface->role()));
    }
    // The descent goes on below an unnamed element too, so one run reports the whole set of them
    // and not just the first.
    for (int i = 0; i < iface->childCount(); ++i) {
        collectUnnamed(iface->child(i), here, unnamed);
    }
}

// The nine names that the sample holds twice: eight in both books, one twice in personal/.
const QStringList s_duplicateNames = {
    QStringLiteral("Aisha Rahman"), QStringLiteral("David Okonkwo"), QStringLiteral("Hannah Kowalski"),
    QStringLiteral("Jonas Eriksson"), QStringLiteral("Lena Vogt"), QStringLiteral("Marco Bianchi"),
    QStringLiteral("Mia Schröder"), QStringLiteral("Priya Natarajan"), QStringLiteral("Tomás Ferreira"),
};

// The three colleagues in personal/ under another spelling, as the merge dialog names their
// groups: by a similar name, a shared address, a shared number.
const QStringList s_nearDuplicateNames = {
    QStringLiteral("Carter, Emily"), QStringLiteral("Felix Hartman"), QStringLiteral("Viktor Petrow"),
};
}

// Takes the place of the mail program: while it is registered with QDesktopServices for mailto:,
// it collects the URLs that would have been opened.
class MailtoReceiver : public QObject
{
    Q_OBJECT
public:
    // In order of arrival, so that one comparison checks the address and also that nothing else
    // was opened.
    QList<QUrl> opened;

public Q_SLOTS:
    // Called by its name through the meta-object, so it must stay a slot that takes a QUrl, and a
    // new name has to be given to setUrlHandler() as well; the compiler would not notice a
    // mismatch.
    void open(const QUrl &url)
    {
        opened.append(url);
    }
};

// People on the bundled sample, driven as a user would: search, select, context menu, merge dialog.
class PeopleWindowTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Moves the standard paths away from the user's own. It comes first, before the library or
        // the window can ask for such a path.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_dir.isValid());
        StartupOptions options;
        options.databasePath = m_dir.filePath(QStringLiteral("persondb"));
        options.sourceDirs = QStringList{QStringLiteral(ORVEL_SAMPLE_DIR "/personal"), QStringLiteral(ORVEL_SAMPLE_DIR "/work")};
        options.sourceIds = QStringList{QStringLiteral("vcard")};
        QString error;
        // The address books are opened before the first window is built, as the window is created
        // without being told about them.
        QVERIFY2(openAddressBooks(options, &error), qPrintable(error));

        m_window = std::make_unique<PeopleWindow>();
        // The testers check the structure of each model whenever it changes, for the rest of the
        // run, and fail the running test on a contradiction. Watching the source model and the
        // proxy separately shows which one broke. Their parent is the window, so they go when it
        // goes.
        new QAbstractItemModelTester(m_window->personsModel(), QAbstractItemModelTester::FailureReportingMode::QtTest, m_window.get());
        new QAbstractItemModelTester(m_window->proxyModel(), QAbstractItemModelTester::FailureReportingMode::QtTest, m_window.get());
        // The spy starts before the window is shown, because the wait for exposure runs the event
        // loop and the signal may come during it.
        QSignalSpy initialized(m_window->personsModel(), &Orvel::PersonsModel::modelInitialized);
        QVERIFY(initialized.isValid());
        // Checked before the window is shown and loaded: until then there is nothing complete to
        // search, and the last check of this method sees the action come on.
        QVERIFY(!m_window->findDuplicatesAction()->isEnabled());
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QApplication::setActiveWindow(m_window.get());
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        // If loading ended during the waits above, the signal is past and waiting for another
        // would run into the time limit.
        if (!m_window->personsModel()->isInitialized()) {
            QVERIFY(initialized.wait(60000));
            // The signal carries whether loading succeeded; arriving is not enough.
            QCOMPARE(initialized.at(0).at(0).toBool(), true);
        }
        QVERIFY(m_window->findDuplicatesAction()->isEnabled());
    }

    // What a test merged is undone, so that the next one starts from the sample's persons.
    void cleanup()
    {
        // A test that failed half-way leaves no dialog behind to take the next one's keys.
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QWidget *widget : windows) {
            auto *dialog = qobject_cast<QDialog *>(widget);
            if (dialog && dialog->isVisible()) {
                dialog->reject();
            }
        }
        // Deleted outright and not left to the event loop, so that findChild() in the next test
        // cannot return a dialog of this one.
        qDeleteAll(m_window->findChildren<Orvel::MergeDialog *>());
        // The stack is emptied before the persons are split up, because its steps describe merges
        // that are about to be gone.
        m_window->undoStack()->clear();
        unmergeAll();
        // These marks are stored in the database, and one left over would keep its group out of
        // the duplicates searches of later tests.
        for (const auto &pair : PersonManager::instance()->allKeptApart()) {
            PersonManager::instance()->forgetKeepApart(pair.first, pair.second);
        }
        // 62 is the number of persons when no two cards are merged. The model follows the changes
        // through the event loop, hence the retry. A failure here is reported for the test that
        // left the state behind.
        QTRY_COMPARE(m_window->personsModel()->rowCount(), 62);
    }

    // Runs before each test and each data row. Key presses and hasFocus() depend on the active
    // window, and the activation may still be with a dialog or second window of the last test.
    void init()
    {
        m_window->activateWindow();
        QApplication::setActiveWindow(m_window.get());
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        // With an empty search the list shows everybody, which tests that count rows or select a
        // person rely on.
        m_window->filterEdit()->clear();
    }

    // Every card is listed, sorted by name as the user's locale sorts.
    void listsEveryCardSortedByName()
    {
        const QStringList names = listedNames(m_window->personsView()->model());
        QCOMPARE(names.size(), 62);
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        // Comparing neighbours is enough to prove the whole order. Equal names give 0 and pass, as
        // for the two persons named Lena Vogt.
        for (int i = 1; i < names.size(); ++i) {
            QVERIFY2(collator.compare(names.at(i - 1), names.at(i)) <= 0, qPrintable(names.at(i - 1) + QLatin1String(" > ") + names.at(i)));
        }
    }

    // Typing into the search field narrows the list to the names that contain the text.
    void searchFiltersByName_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("names");

        QTest::newRow("one person") << QStringLiteral("Hartmann") << QStringList{QStringLiteral("Felix Hartmann")};
        // The typed text is upper case and starts inside the surname. The name is expected twice
        // because its two cards are not merged.
        QTest::newRow("any case, inside the name") << QStringLiteral("OKONK")
                                                   << QStringList{QStringLiteral("David Okonkwo"), QStringLiteral("David Okonkwo")};
        QTest::newRow("non-ASCII letters") << QStringLiteral("schrö")
                                           << QStringList{QStringLiteral("Mia Schröder"), QStringLiteral("Mia Schröder")};
        // An empty result is a valid outcome, compared like the others.
        QTest::newRow("nobody") << QStringLiteral("no such name") << QStringList();
    }

    void searchFiltersByName()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, names);

        type(m_window->filterEdit(), typed);
        QCOMPARE(listedNames(m_window->personsView()->model()), names);
        m_window->filterEdit()->clear();
        // Filtering must hide rows without losing them: the full count comes back as soon as the
        // field is empty.
        QCOMPARE(m_window->personsView()->model()->rowCount(), 62);
    }

    // Clicking a person shows their name in the details view.
    void selectingShowsTheName_data()
    {
        QTest::addColumn<QString>("name");

        QTest::newRow("vCard 3.0, work") << QStringLiteral("Felix Hartmann");
        QTest::newRow("vCard 4.0") << QStringLiteral("Emily Carter");
        QTest::newRow("old phone export, quoted-printable") << QStringLiteral("Ben Thompson");
        // Two rows match this name; the test clicks the first, and either would give the same
        // label.
        QTest::newRow("in both books") << QStringLiteral("Tomás Ferreira");
    }

    void selectingShowsTheName()
    {
        QFETCH(QString, name);

        // The search brings the person to the top, so row 0 can be clicked without scrolling to
        // it.
        type(m_window->filterEdit(), name);
        QListView *view = m_window->personsView();
        QVERIFY(view->model()->rowCount() > 0);
        const QModelIndex first = view->model()->index(0, 0);
        // visualRect() is in the viewport's coordinates, so the click has to go to the viewport
        // and not to the view around it.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(first).center());
        QCOMPARE(view->currentIndex(), first);

        auto *nameLabel = m_window->detailsView()->findChild<QLabel *>(QStringLiteral("nameLabel"));
        QVERIFY(nameLabel);
        // The details may be filled in after the click has returned, so the label is polled.
        QTRY_COMPARE(nameLabel->text(), name);
    }

    // The context menu holds the action plugins' actions: "Send e-mail" for each address.
    void contextMenuOffersTheActions()
    {
        type(m_window->filterEdit(), QStringLiteral("Anton Novák"));
        QListView *view = m_window->personsView();
        QCOMPARE(view->model()->rowCount(), 1);

        // The caller owns the menu; the smart pointer deletes it also when a check below returns
        // early.
        const std::unique_ptr<QMenu> menu(m_window->createContextMenu(view->model()->index(0, 0)));
        QStringList mailTexts;
        QAction *first = nullptr;
        const QList<QAction *> actions = menu->actions();
        for (QAction *action : actions) {
            // The action's type is read from a dynamic property. Separators are left out because
            // they offer nothing to trigger.
            if (action->property("actionType").toInt() == Orvel::SendEmailAction && !action->isSeparator()) {
                mailTexts << action->text();
                // Keeps the first match and ignores later ones, so that the action triggered below
                // belongs to the first text in the list.
                first = first ? first : action;
            }
        }
        QCOMPARE(mailTexts,
                 (QStringList{QStringLiteral("Send e-mail to anton.novak@posteo.example"), QStringLiteral("Send e-mail to anton2001@mailbox.example"),
                              QStringLiteral("Send e-mail to anton@novak-family.example")}));
        // The menu carries the window's own actions beside those for the person.
        QVERIFY(actions.contains(m_window->findDuplicatesAction()));

        MailtoReceiver receiver;
        // From here until it is unset, a mailto: URL goes to the receiver and no mail program
        // starts.
        QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &receiver, "open");
        first->trigger();
        // The receiver is a local object, so the handler must not stay registered after this test.
        // It is unset before the comparison, which can leave the function early.
        QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
        QCOMPARE(receiver.opened, (QList<QUrl>{QUrl(QStringLiteral("mailto:anton.novak@posteo.example"))}));
    }

    // "Find duplicates…" opens the merge dialog for review, which lists the sample's groups of
    // duplicates under every rule, whatever the list shows at the time, with their persons.
    void mergeDialogListsTheDuplicates()
    {
        // The search hides nearly everybody on purpose: the dialog has to find the groups among
        // all persons, not among the listed ones.
        type(m_window->filterEdit(), QStringLiteral("Lena"));
        m_window->findDuplicatesAction()->trigger();
        auto *dialog = m_window->findChild<Orvel::MergeDialog *>();
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QVERIFY(dialog->detailedGroups());
        auto *tree = dialog->findChild<QTreeView *>();
        QVERIFY(tree && tree->isVisible());
        QCOMPARE(dialog->rules(), Orvel::DuplicatesFinder::Rules(Orvel::DuplicatesFinder::AllRules));
        QVERIFY(dialog->isKeepApartOffered());
        // Nine exact and three near duplicates make 12 groups. They arrive in slices, hence the
        // retry.
        QTRY_COMPARE(tree->model()->rowCount(), s_duplicateNames.size() + s_nearDuplicateNames.size());

        QStringList groups = listedNames(tree->model());
        // Both sides are sorted, as the order of the groups in the dialog is not what is tested
        // here.
        groups.sort();
        QStringList expected;
        for (const QString &name : s_duplicateNames + s_nearDuplicateNames) {
            expected.append(name + QLatin1String(" (2 persons)"));
        }
        expected.sort();
        QCOMPARE(groups, expected);
        for (int row = 0; row < tree->model()->rowCount(); ++row) {
            // A group's child rows are its persons, and the count must agree with the "(2
            // persons)" of its title.
            QCOMPARE(tree->model()->rowCount(tree->model()->index(row, 0)), 2);
        }

        // Closing the review without accepting must merge nothing, so 62 persons remain. The
        // dialog is deleted through the event loop, and waiting for that keeps a later findChild()
        // from meeting it again.
        dialog->reject();
        QTRY_VERIFY(!m_window->findChild<Orvel::MergeDialog *>());
        QCOMPARE(m_window->personsModel()->rowCount(), 62);
    }

    // Ctrl+D opens the review large enough that every column, sources and reasons among them,
    // is in sight without scrolling sideways, with its groups open.
    void duplicatesDialogShowsEveryColumn()
    {
        m_window->personsView()->setFocus();
        QTest::keyClick(m_window->personsView(), Qt::Key_D, Qt::ControlModifier);
        auto *dialog = m_window->findChild<Orvel::MergeDialog *>();
        QVERIFY(dialog && QTest::qWaitForWindowExposed(dialog));
        auto *tree = dialog->findChild<QTreeView *>();
        QTRY_COMPARE(tree->model()->rowCount(), s_duplicateNames.size() + s_nearDuplicateNames.size());
        // Measuring waits until the search is over, so that no late group changes the column
        // widths in between.
        QTRY_VERIFY(dialog->findChild<QWidget *>(QStringLiteral("searchProgress"))->isHidden());
        // The loop below looks at the persons inside the groups, so the groups are opened first
        // and their cells are in view.
        tree->expandAll();
        QHeaderView *header = tree->header();
        // The header's length is the sum of its column widths, so this says that they fit side by
        // side. The message gives both numbers.
        QTRY_VERIFY2(header->length() <= tree->viewport()->width(),
                     qPrintable(QStringLiteral("%1 > %2").arg(header->length()).arg(tree->viewport()->width())));
        QVERIFY(!tree->horizontalScrollBar()->isVisible());
        for (int column = 0; column < header->count(); ++column) {
            // Every cell's text shows whole but the addresses', which may elide.
            if (column == 1) {
                continue;
            }
            for (int row = 0; row < tree->model()->rowCount(); ++row) {
                const QModelIndex group = tree->model()->index(row, 0);
                for (int child = 0; child < tree->model()->rowCount(group); ++child) {
                    const QModelIndex cell = tree->model()->index(child, column, group);
                    // The width of the bare text, which is the least a column has to offer to show
                    // it whole.
                    const int needed = tree->fontMetrics().horizontalAdvance(cell.data().toString());
                    QVERIFY2(header->sectionSize(column) >= needed, qPrintable(cell.data().toString()));
                }
            }
        }
        dialog->reject();
        QTRY_VERIFY(!m_window->findChild<Orvel::MergeDialog *>());
    }

    // "Not the Same Person" on a suggested group: it leaves the list, and the next search does
    // not suggest it again; nothing is merged.
    void notTheSamePerson()
    {
        // Returns null when the dialog is missing or does not appear in time. The check is left to
        // the caller, because QVERIFY returns without a value and cannot stand in a lambda that
        // returns one.
        const auto openDialog = [this]() {
            m_window->findDuplicatesAction()->trigger();
            auto *dialog = m_window->findChild<Orvel::MergeDialog *>();
            return dialog && QTest::qWaitForWindowExposed(dialog) ? dialog : nullptr;
        };
        const QString viktor = QStringLiteral("Viktor Petrow (2 persons)");
        Orvel::MergeDialog *dialog = openDialog();
        QVERIFY(dialog);
        auto *tree = dialog->findChild<QTreeView *>();
        const int groups = s_duplicateNames.size() + s_nearDuplicateNames.size();
        QTRY_COMPARE(tree->model()->rowCount(), groups);
        // match() returns a list, and value(0) on an empty one gives an invalid index where at(0)
        // would abort the run.
        const QModelIndex group = tree->model()->match(tree->model()->index(0, 0), Qt::DisplayRole, viktor).value(0);
        QVERIFY(group.isValid());
        // The button acts on the current group, so the group has to be made current before the
        // click.
        tree->setCurrentIndex(group);
        QPushButton *keepApart = nullptr;
        // The button is found by the text the user reads. If that text changes, the pointer stays
        // null and the check after the loop fails.
        for (QAbstractButton *button : dialog->findChild<QDialogButtonBox *>()->buttons()) {
            if (button->text() == QLatin1String("Not the Same Person")) {
                keepApart = qobject_cast<QPushButton *>(button);
            }
        }
        QVERIFY(keepApart);
        keepApart->click();
        // Checked without a retry: the group has to be gone when the click returns, which takes
        // the 12 groups to 11.
        QCOMPARE(tree->model()->rowCount(), groups - 1);
        QVERIFY(tree->model()->match(tree->model()->index(0, 0), Qt::DisplayRole, viktor).isEmpty());
        dialog->reject();
        QTRY_VERIFY(!m_window->findChild<Orvel::MergeDialog *>());
        QCOMPARE(m_window->personsModel()->rowCount(), 62);

        // A second dialog searches afresh, so finding 11 groups again shows that the decision was
        // stored and was not just a row removed from the first dialog.
        dialog = openDialog();
        QVERIFY(dialog);
        tree = dialog->findChild<QTreeView *>();
        QTRY_COMPARE(tree->model()->rowCount(), groups - 1);
        dialog->reject();
        QTRY_VERIFY(!m_window->findChild<Orvel::MergeDialog *>());
        // Each mark must be known to the library, so forgetting it has to report success.
        for (const auto &pair : PersonManager::instance()->allKeptApart()) {
            QVERIFY(PersonManager::instance()->forgetKeepApart(pair.first, pair.second));
        }
    }

    // In the duplicates dialog the keyboard alone checks a group and merges it; the merge is
    // said in the status bar and Ctrl+Z gives back the persons as they were.
    void dialogMergeByKeyboardThenUndo()
    {
        // Taken before the merge, to show later that Undo restores who belongs with whom and not
        // merely the number of persons.
        const QList<QStringList> before = personGroups(m_window->personsModel());
        m_window->personsView()->setFocus();
        QTest::keyClick(m_window->personsView(), Qt::Key_D, Qt::ControlModifier);
        auto *dialog = m_window->findChild<Orvel::MergeDialog *>();
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        auto *tree = dialog->findChild<QTreeView *>();
        QTRY_COMPARE(tree->model()->rowCount(), s_duplicateNames.size() + s_nearDuplicateNames.size());
        // The next keys are meant for the tree, so they wait until it has the focus.
        QTRY_VERIFY(tree->hasFocus());
        while (tree->currentIndex().data().toString() != QLatin1String("Lena Vogt (2 persons)")) {
            const QModelIndex was = tree->currentIndex();
            QTest::keyClick(tree, Qt::Key_Down);
            // At the last row Down no longer moves. Without this check a missing group would keep
            // the loop running for ever.
            QVERIFY(tree->currentIndex() != was);
        }
        QTest::keyClick(tree, Qt::Key_Space);
        // The check box sits in the first column, whichever column is current.
        QCOMPARE(tree->currentIndex().siblingAtColumn(0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        QTest::keyClick(tree, Qt::Key_Return);
        QTRY_VERIFY(!m_window->findChild<Orvel::MergeDialog *>());
        // Merging one pair turns 62 persons into 61.
        QCOMPARE(m_window->personsModel()->rowCount(), 61);
        QCOMPARE(m_window->statusBar()->currentMessage(), QStringLiteral("Merged Lena Vogt and Lena Vogt"));

        // With the dialog gone no window may be active, and the shortcut needs an active window to
        // work.
        QApplication::setActiveWindow(m_window.get());
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        m_window->personsView()->setFocus();
        QTest::keyClick(m_window->personsView(), Qt::Key_Z, Qt::ControlModifier);
        QTRY_COMPARE(m_window->personsModel()->rowCount(), 62);
        QCOMPARE(personGroups(m_window->personsModel()), before);
        m_window->undoStack()->clear();
    }

    // Two persons picked with the keyboard are merged once the confirmation naming them is
    // accepted; Undo gives back both persons with their contacts, Redo merges them again.
    void mergeSelectedThenUndo_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("merged");

        // The first value is the key that answers the question, the second whether a merge must
        // follow.
        QTest::newRow("confirmed") << int(Qt::Key_Return) << true;
        QTest::newRow("cancelled") << int(Qt::Key_Escape) << false;
    }

    void mergeSelectedThenUndo()
    {
        QFETCH(int, answer);
        QFETCH(bool, merged);

        const QList<QStringList> before = personGroups(m_window->personsModel());
        QListView *view = m_window->personsView();
        type(m_window->filterEdit(), QStringLiteral("Lena Vogt"));
        QCOMPARE(view->model()->rowCount(), 2);
        // Merging takes two persons, so the action is off here and comes on once the second row is
        // selected.
        QVERIFY(!m_window->mergeSelectedAction()->isEnabled());
        QTest::keyClick(m_window->filterEdit(), Qt::Key_Down);
        QVERIFY(view->hasFocus());
        // Shift+Down extends the selection from the first Lena Vogt to the second, the only other
        // row under this search.
        QTest::keyClick(view, Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(view->selectionModel()->selectedRows().size(), 2);
        QVERIFY(m_window->mergeSelectedAction()->isEnabled());

        QTest::keyClick(view, Qt::Key_M, Qt::ControlModifier);
        // The box can be looked up right after the key press because it does not block; a box with
        // an event loop of its own would hold the test inside keyClick().
        auto *box = m_window->findChild<QMessageBox *>(QStringLiteral("mergeConfirmation"));
        QVERIFY(box);
        QVERIFY(QTest::qWaitForWindowExposed(box));
        QCOMPARE(box->text(), QStringLiteral("Merge Lena Vogt and Lena Vogt into one person?"));
        QTest::keyClick(box, Qt::Key(answer));
        QTRY_VERIFY(!m_window->findChild<QMessageBox *>(QStringLiteral("mergeConfirmation")));
        // The offscreen platform does not give the activation back on its own.
        QApplication::setActiveWindow(m_window.get());
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        // After the answer the focus must be back in the list, so that the keyboard user can go on
        // from there.
        QVERIFY(view->hasFocus());
        // Cancelling must leave both the persons and the undo stack as they were; an empty step
        // would make Undo appear to do nothing.
        if (!merged) {
            QCOMPARE(personGroups(m_window->personsModel()), before);
            QCOMPARE(m_window->undoStack()->count(), 0);
            return;
        }
        QCOMPARE(m_window->personsModel()->rowCount(), 61);
        QCOMPARE(view->model()->rowCount(), 1);
        // The child rows of a person are its contacts, so the merged person has both cards below
        // it.
        QCOMPARE(view->model()->rowCount(view->model()->index(0, 0)), 2);
        QCOMPARE(view->model()->index(0, 0).data(Qt::AccessibleTextRole).toString(), QStringLiteral("Lena Vogt, 2 contacts"));
        QCOMPARE(m_window->statusBar()->currentMessage(), QStringLiteral("Merged Lena Vogt and Lena Vogt"));
        auto *undoButton = m_window->statusBar()->findChild<QToolButton *>(QStringLiteral("statusUndoButton"));
        QVERIFY(undoButton && undoButton->isVisible());

        QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
        QTRY_COMPARE(m_window->personsModel()->rowCount(), 62);
        // The count alone would also be right if the wrong contact had been split off, so the
        // groups are compared too.
        QCOMPARE(personGroups(m_window->personsModel()), before);
        QCOMPARE(m_window->statusBar()->currentMessage(), QStringLiteral("Undone: Merged Lena Vogt and Lena Vogt"));

        // Redo merges again, which gives the status bar's button something to undo: the button
        // must do the same as the shortcut.
        QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(m_window->personsModel()->rowCount(), 61);
        QVERIFY(undoButton->isVisible());
        undoButton->click();
        QCOMPARE(m_window->personsModel()->rowCount(), 62);
        QCOMPARE(personGroups(m_window->personsModel()), before);
        m_window->undoStack()->clear();
    }

    // The details list the contacts of a merged person; Delete on one of them (or Separate)
    // makes it a person of its own, and Undo joins it again.
    void separateThenUndo()
    {
        type(m_window->filterEdit(), QStringLiteral("Lena Vogt"));
        QListView *view = m_window->personsView();
        QCOMPARE(view->model()->rowCount(), 2);
        // Merged through the library and not through the window, so the window's undo stack stays
        // empty and the separation below becomes its only step.
        const QString merged = Orvel::mergeContacts({view->model()->index(0, 0).data(Orvel::PersonsModel::PersonUriRole).toString(),
                                                     view->model()->index(1, 0).data(Orvel::PersonsModel::PersonUriRole).toString()});
        QVERIFY(!merged.isEmpty());
        QTRY_COMPARE(view->model()->rowCount(), 1);
        // The state that Undo has to return to: here it is the merged one.
        const QList<QStringList> together = personGroups(m_window->personsModel());

        QTest::keyClick(m_window->filterEdit(), Qt::Key_Down);
        QCOMPARE(view->currentIndex().data(Orvel::PersonsModel::PersonUriRole).toString(), merged);
        auto *contacts = m_window->contactsView()->findChild<QTreeView *>();
        QVERIFY(contacts);
        QTRY_COMPARE(contacts->model()->rowCount(), 2);
        const QStringList contactUris = m_window->contactsView()->contactUris();
        contacts->setFocus();
        // The first Down makes the first contact current and the next one the second, as the
        // comparison with contactUris.at(1) confirms.
        QTest::keyClick(contacts, Qt::Key_Down);
        QTest::keyClick(contacts, Qt::Key_Down);
        const QString separated = m_window->contactsView()->currentContactUri();
        QCOMPARE(separated, contactUris.at(1));
        QTest::keyClick(contacts, Qt::Key_Delete);

        QCOMPARE(m_window->personsModel()->rowCount(), 62);
        QCOMPARE(view->model()->rowCount(), 2);
        // A contact that is merged with no other has an empty person URI; unmergeAll() relies on
        // the same rule.
        QVERIFY(PersonManager::instance()->personUriForContact(separated).isEmpty());
        QCOMPARE(m_window->statusBar()->currentMessage(), QStringLiteral("Separated Lena Vogt from Lena Vogt"));
        QTRY_COMPARE(m_window->contactsView()->contactUris().size(), 1);

        QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
        // Undoing a separation joins the contact again, so the count goes down from 62 to 61.
        QCOMPARE(m_window->personsModel()->rowCount(), 61);
        QCOMPARE(personGroups(m_window->personsModel()), together);
        // The merge at the start is not on the undo stack, so Ctrl+Z cannot reach it and the
        // library has to take it back.
        QVERIFY(Orvel::unmergeContact(PersonManager::instance()->personUriForContact(separated)));
        QTRY_COMPARE(m_window->personsModel()->rowCount(), 62);
        m_window->undoStack()->clear();
    }

    // Ctrl+F reaches the search field from anywhere; Down, Tab and Return go on to the list,
    // whose current row then opens its context menu with Shift+F10 or the Menu key.
    void keyboardReachesTheListAndItsMenu_data()
    {
        QTest::addColumn<int>("toList");
        QTest::addColumn<int>("menuKey");
        QTest::addColumn<int>("menuModifiers");

        // Each row pairs a way from the search field into the list with a way to open the menu.
        // Keys are passed as int and cast back where they are used.
        QTest::newRow("Down, Shift+F10") << int(Qt::Key_Down) << int(Qt::Key_F10) << int(Qt::ShiftModifier);
        QTest::newRow("Tab, Menu") << int(Qt::Key_Tab) << int(Qt::Key_Menu) << int(Qt::NoModifier);
        QTest::newRow("Return, Shift+F10") << int(Qt::Key_Return) << int(Qt::Key_F10) << int(Qt::ShiftModifier);
    }

    void keyboardReachesTheListAndItsMenu()
    {
        QFETCH(int, toList);
        QFETCH(int, menuKey);
        QFETCH(int, menuModifiers);

        QListView *view = m_window->personsView();
        // Starts in the list, so that Ctrl+F really has to move the focus.
        view->setFocus();
        QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(m_window->filterEdit()->hasFocus());
        type(m_window->filterEdit(), QStringLiteral("Anton"));
        QTest::keyClick(m_window->filterEdit(), Qt::Key(toList));
        QVERIFY(view->hasFocus());
        QVERIFY(view->currentIndex().isValid());
        QCOMPARE(view->currentIndex().data().toString(), QStringLiteral("Anton Novák"));

        QStringList shown;
        // Set up before the key press, because a menu may run its own event loop and hold up the
        // test until it closes. The timer fires inside that loop, notes the texts and closes the
        // menu.
        QTimer::singleShot(200, this, [&shown]() {
            if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
                for (QAction *action : menu->actions()) {
                    shown.append(action->text());
                }
                menu->close();
            }
        });
        QTest::keyClick(view, Qt::Key(menuKey), Qt::KeyboardModifiers(menuModifiers));
        // If the menu did not block, the key press returns before the 200 ms are over; the retry
        // covers that case.
        QTRY_VERIFY(!shown.isEmpty());
        QVERIFY(shown.contains(QStringLiteral("Send e-mail to anton.novak@posteo.example")));
        QVERIFY(shown.contains(m_window->mergeSelectedAction()->text()));
    }

    // A screen reader finds a name on every button, field, list and row of the window, and
    // each row says how many contacts the person has.
    void everyInteractiveElementIsNamed()
    {
        // Narrowed to a single person, so that the rows can be compared with an exact list below.
        type(m_window->filterEdit(), QStringLiteral("Anton"));
        QVERIFY(m_window->selectPerson(QStringLiteral("Anton Novák")));
        QStringList unnamed;
        collectUnnamed(QAccessible::queryAccessibleInterface(m_window.get()), QString(), &unnamed);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QLatin1Char('\n'))));

        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(m_window->personsView());
        QVERIFY(list && list->childCount() > 0);
        QStringList rows;
        // Not every child of the list need be a row, so the role decides what is collected.
        for (int i = 0; i < list->childCount(); ++i) {
            if (list->child(i)->role() == QAccessible::ListItem) {
                rows.append(list->child(i)->text(QAccessible::Name));
            }
        }
        // One row proves the singular; mergeSelectedThenUndo() has "2 contacts" for the plural.
        QCOMPARE(rows, QStringList{QStringLiteral("Anton Novák, 1 contact")});

        Orvel::MergeDialog *dialog = m_window->findDuplicates();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        // The elements in the dialog are inspected once all groups are there, else rows added
        // later would escape the check.
        QTRY_VERIFY(listed(dialog));
        // The list of unnamed elements can be used again, since the check above has just shown it
        // to be empty.
        collectUnnamed(QAccessible::queryAccessibleInterface(dialog), QString(), &unnamed);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QLatin1Char('\n'))));
        dialog->reject();
        QTRY_VERIFY(!m_window->findChild<Orvel::MergeDialog *>());
    }

    // The window starts in the list. Ctrl+Z undoes the merge from anywhere, the search field
    // too, unless the field has typing of its own to undo: that goes first, then the merge.
    void undoFromTheSearchField_data()
    {
        QTest::addColumn<QString>("typed");

        // With nothing typed, the first Ctrl+Z in the field already belongs to the merge.
        QTest::newRow("nothing typed") << QString();
        QTest::newRow("typed after the merge") << QStringLiteral("xyz");
    }

    void undoFromTheSearchField()
    {
        QFETCH(QString, typed);

        // A window of its own, so that the search field has no typing from earlier tests that
        // Ctrl+Z could take back first.
        std::unique_ptr<PeopleWindow> window = openWindow();
        QVERIFY(window);
        QListView *view = window->personsView();
        QVERIFY(view->hasFocus());
        QVERIFY(window->selectPerson(QStringLiteral("Lena Vogt")));
        // The search is empty here, so this relies on sorting: the two Lena Vogts are neighbours,
        // and Shift+Down from the first reaches the second.
        QTest::keyClick(view, Qt::Key_Down, Qt::ShiftModifier);
        QTest::keyClick(view, Qt::Key_M, Qt::ControlModifier);
        auto *box = window->findChild<QMessageBox *>(QStringLiteral("mergeConfirmation"));
        QVERIFY(box && QTest::qWaitForWindowExposed(box));
        QTest::keyClick(box, Qt::Key_Return);
        QTRY_COMPARE(window->personsModel()->rowCount(), 61);
        QVERIFY(activate(window.get()));

        QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier);
        QLineEdit *field = window->filterEdit();
        QVERIFY(field->hasFocus());
        if (!typed.isEmpty()) {
            type(field, typed);
            // This Ctrl+Z is used up by the field: the text goes and the 61 persons show that the
            // merge still stands. The next one undoes the merge.
            QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
            QCOMPARE(field->text(), QString());
            QCOMPARE(window->personsModel()->rowCount(), 61);
        }
        QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(window->personsModel()->rowCount(), 62);
        QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("Undone: Merged Lena Vogt and Lena Vogt"));
        // Undoing the merge from the field must not pull the focus out of it.
        QVERIFY(field->hasFocus());
        // Redo is tried just in the row without typing, where the field has no text of its own to
        // bring back.
        if (typed.isEmpty()) {
            QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
            QCOMPARE(window->personsModel()->rowCount(), 61);
        }
    }

    // "Not the Same Person" says what it recorded, and Undo and Redo take it back and again:
    // the next search offers the group again after the undo.
    void keepApartUndoable()
    {
        const QString viktor = QStringLiteral("Viktor Petrow (2 persons)");
        m_window->findDuplicatesAction()->trigger();
        auto *dialog = m_window->findChild<Orvel::MergeDialog *>();
        QVERIFY(dialog && QTest::qWaitForWindowExposed(dialog));
        auto *tree = dialog->findChild<QTreeView *>();
        // Waits until the search has finished, not for the first row, because the wanted group may
        // come in a late slice.
        QTRY_VERIFY_WITH_TIMEOUT(listed(dialog), 30000);
        const QModelIndex group = tree->model()->match(tree->model()->index(0, 0), Qt::DisplayRole, viktor).value(0);
        QVERIFY(group.isValid());
        tree->setCurrentIndex(group);
        QPushButton *keepApart = nullptr;
        for (QAbstractButton *button : dialog->findChild<QDialogButtonBox *>()->buttons()) {
            if (button->text() == QLatin1String("Not the Same Person")) {
                keepApart = qobject_cast<QPushButton *>(button);
            }
        }
        QVERIFY(keepApart);
            keepApart->click();
        // The group's title carries one spelling, while the message names both persons, Petrow and
        // Petrov.
        const QString message = QStringLiteral("Marked Viktor Petrow and Viktor Petrov as different people");
        QTRY_COMPARE(m_window->statusBar()->currentMessage(), message);
        // Kept to compare with the state after Redo, which must record the same pair and not just
        // some pair.
        const auto recorded = PersonManager::instance()->allKeptApart();
        QCOMPARE(recorded.size(), 1);
        QTest::keyClick(dialog, Qt::Key_Escape);
        QTRY_VERIFY(!m_window->findChild<Orvel::MergeDialog *>());
        QVERIFY(activate(m_window.get()));

        m_window->personsView()->setFocus();
        QTest::keyClick(m_window->personsView(), Qt::Key_Z, Qt::ControlModifier);
        // The library itself is asked, so the undo has to reach the stored mark and not only the
        // message.
        QVERIFY(PersonManager::instance()->allKeptApart().isEmpty());
        QCOMPARE(m_window->statusBar()->currentMessage(), QStringLiteral("Undone: ") + message);
        // A new search shows the effect of the undo: with the mark gone, the group must be
        // suggested again.
        Orvel::MergeDialog *again = m_window->findDuplicates();
        QVERIFY(QTest::qWaitForWindowExposed(again));
        QTRY_VERIFY_WITH_TIMEOUT(listed(again), 30000);
        QVERIFY(!again->findChild<QTreeView *>()->model()->match(again->findChild<QTreeView *>()->model()->index(0, 0), Qt::DisplayRole, viktor).isEmpty());
        again->reject();
        QTRY_VERIFY(!m_window->findChild<Orvel::MergeDialog *>());
        QVERIFY(activate(m_window.get()));

        m_window->personsView()->setFocus();
        QTest::keyClick(m_window->personsView(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(PersonManager::instance()->allKeptApart(), recorded);
    }

    // A decision another process records while the dialog is open reaches the window, but
    // is not the window's to undo: Undo takes back only its own "Not the Same Person".
    void keepApartFromAnotherProcessIsNotUndoable()
    {
        // The two must be separate persons at this point, or lenaVogt() would return one URI and
        // there would be no pair to mark.
        const QStringList lena = lenaVogt();
        QCOMPARE(lena.size(), 2);
        Orvel::MergeDialog *dialog = m_window->findDuplicates();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        auto *tree = dialog->findChild<QTreeView *>();
        QTRY_VERIFY(tree->model()->rowCount() > 0);

        // Listening starts before the other process does, so that its change cannot arrive
        // unnoticed.
        QSignalSpy kept(PersonManager::instance(), &PersonManager::contactsKeptApart);
        QVERIFY(kept.isValid());
        QProcess other;
        // What the helper prints goes straight to the output of the test, where it explains a
        // failure.
        other.setProcessChannelMode(QProcess::ForwardedChannels);
        // The helper works on the same database file and gets a command and the two persons to
        // keep apart.
        other.start(QStringLiteral(ORVEL_STORE_APART_EXE), {m_dir.filePath(QStringLiteral("persondb")), QStringLiteral("keep"), lena.at(0), lena.at(1)});
        QVERIFY(other.waitForFinished(30000));
        QCOMPARE(other.exitCode(), 0);
        // Waiting for the process does not show that the news has arrived here; the retry runs the
        // event loop until this process reports the change once.
        QTRY_COMPARE_WITH_TIMEOUT(kept.count(), 1, 10000);
        // One more turn of the event loop gives the window the chance to react, so that the empty
        // undo stack below is a result and not merely too early a look.
        QCoreApplication::processEvents();
        QCOMPARE(m_window->undoStack()->count(), 0);

        const QModelIndex group = tree->model()->match(tree->model()->index(0, 0), Qt::DisplayRole, QStringLiteral("Viktor Petrow (2 persons)")).value(0);
        QVERIFY(group.isValid());
        tree->setCurrentIndex(group);
        QPushButton *keepApart = nullptr;
        for (QAbstractButton *button : dialog->findChild<QDialogButtonBox *>()->buttons()) {
            if (button->text() == QLatin1String("Not the Same Person")) {
                keepApart = qobject_cast<QPushButton *>(button);
            }
        }
        QVERIFY(keepApart);
        keepApart->click();
        QCoreApplication::processEvents();
        // The window's own decision adds a step, in contrast to the one from the other process.
        QCOMPARE(m_window->undoStack()->count(), 1);
        QCOMPARE(m_window->undoStack()->text(0), QStringLiteral("Marked Viktor Petrow and Viktor Petrov as different people"));
        // Two marks are stored, the foreign one and the window's own, but one step is on the
        // stack.
        QCOMPARE(PersonManager::instance()->allKeptApart().size(), 2);
        dialog->reject();
        QTRY_VERIFY(!m_window->findChild<Orvel::MergeDialog *>());
        QVERIFY(activate(m_window.get()));

        m_window->personsView()->setFocus();
        QTest::keyClick(m_window->personsView(), Qt::Key_Z, Qt::ControlModifier);
        // Undo takes back the Viktor pair; the pair from the other process stays marked and
        // nothing is left to undo.
        QCOMPARE(PersonManager::instance()->allKeptApart().size(), 1);
        QVERIFY(PersonManager::instance()->isKeptApart(lena.at(0), lena.at(1)));
        QVERIFY(!m_window->undoStack()->canUndo());
    }

    // The count in the status bar follows the total while a search hides most persons, and
    // stays in sight beside the message of a merge.
    void statusBarCount()
    {
        auto *count = m_window->statusBar()->findChild<QLabel *>(QStringLiteral("personCount"));
        QVERIFY(count);
        // One listed person of 62: the first number follows the search, the second the total.
        type(m_window->filterEdit(), QStringLiteral("Anton"));
        QCOMPARE(count->text(), QStringLiteral("1 of 62 persons"));
        // The two Lena Vogts, whom the search hides: no listed row comes, goes or changes.
        QVERIFY(!Orvel::mergeContacts(lenaVogt()).isEmpty());
        QTRY_COMPARE(m_window->personsModel()->rowCount(), 61);
        QCOMPARE(count->text(), QStringLiteral("1 of 61 persons"));
        unmergeAll();
        // The total has to rise again after the split, although the listed row stays the same
        // throughout.
        QTRY_COMPARE(count->text(), QStringLiteral("1 of 62 persons"));

        m_window->filterEdit()->clear();
        // The second half merges through the window, because it needs the status message that a
        // merge by the library alone would not bring.
        type(m_window->filterEdit(), QStringLiteral("Lena Vogt"));
        QTest::keyClick(m_window->filterEdit(), Qt::Key_Down);
        QTest::keyClick(m_window->personsView(), Qt::Key_Down, Qt::ShiftModifier);
        QTest::keyClick(m_window->personsView(), Qt::Key_M, Qt::ControlModifier);
        auto *box = m_window->findChild<QMessageBox *>(QStringLiteral("mergeConfirmation"));
        QVERIFY(box && QTest::qWaitForWindowExposed(box));
        QTest::keyClick(box, Qt::Key_Return);
        QTRY_COMPARE(m_window->personsModel()->rowCount(), 61);
        QCOMPARE(m_window->statusBar()->currentMessage(), QStringLiteral("Merged Lena Vogt and Lena Vogt"));
        QVERIFY(count->isVisible());
        QCOMPARE(count->text(), QStringLiteral("1 of 61 persons"));
        // The message is drawn left of the first widget that stays; the count is one of those.
        const int messageEnd = m_window->statusBar()->fontMetrics().horizontalAdvance(m_window->statusBar()->currentMessage());
        // The label has to start beyond the end of the message text, otherwise the two would
        // overlap.
        QVERIFY(count->geometry().left() > messageEnd);
    }

    // What a screen reader and a pointer find: the menu bar has a name, and Accounts… and Sync,
    // greyed out because the window was started for vCard folders only, say why.
    void namesAndExplanations()
    {
        QAccessibleInterface *menuBar = QAccessible::queryAccessibleInterface(m_window->menuBar());
        QVERIFY(menuBar);
        QVERIFY(!menuBar->text(QAccessible::Name).trimmed().isEmpty());
        // The explanation must name the option that caused the state. The status tip repeats the
        // tool tip, so the reason also appears in the status bar when the menu entry is
        // highlighted.
        for (QAction *action : {m_window->accountsAction(), m_window->syncNowAction()}) {
            QVERIFY(!action->isEnabled());
            QVERIFY2(action->toolTip().contains(QLatin1String("--source-dir")), qPrintable(action->toolTip()));
            QCOMPARE(action->statusTip(), action->toolTip());
        }
    }

    // The keyboard alone takes a window through merge, undo, redo, separate, keep apart and
    // quit. After each step a person is selected, and the details show what the list and the
    // library say of them: the name the list shows, every address, an action per address.
    void keyboardJourney()
    {
        std::unique_ptr<PeopleWindow> window = openWindow();
        QVERIFY(window);
        QListView *view = window->personsView();
        // Repeats the user's way from wherever the focus is: Ctrl+F to the field, Ctrl+A so that
        // the typing replaces the old search, then Down into the list. False means that the list
        // did not get the focus or has no current row.
        const auto select = [&](const QString &name) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
            QTest::keyClick(window->filterEdit(), Qt::Key_A, Qt::ControlModifier);
            type(window->filterEdit(), name);
            QTest::keyClick(window->filterEdit(), Qt::Key_Down);
            return view->hasFocus() && view->currentIndex().isValid();
        };
        QVERIFY(select(QStringLiteral("Lena Vogt")));
        QTest::keyClick(view, Qt::Key_Down, Qt::ShiftModifier);
        QTest::keyClick(view, Qt::Key_M, Qt::ControlModifier);
        auto *box = window->findChild<QMessageBox *>(QStringLiteral("mergeConfirmation"));
        QVERIFY(box && QTest::qWaitForWindowExposed(box));
        QCOMPARE(box->text(), QStringLiteral("Merge Lena Vogt and Lena Vogt into one person?"));
        QTest::keyClick(box, Qt::Key_Return);
        QTRY_COMPARE(window->personsModel()->rowCount(), 61);
        QVERIFY(activate(window.get()));
        QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("Merged Lena Vogt and Lena Vogt"));
        QVERIFY(select(QStringLiteral("Lena Vogt")));
        QCOMPARE(view->model()->rowCount(), 1);
        // The number is that of the contacts expected in the details: 2 while the pair is merged,
        // 1 after the undo or the separation.
        QVERIFY(showsSelectedPerson(window.get(), 2));

        QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(window->personsModel()->rowCount(), 62);
        // The person is looked up again after each change, because merging and undoing replace the
        // rows and a former selection may be gone.
        QVERIFY(select(QStringLiteral("Lena Vogt")));
        QCOMPARE(view->model()->rowCount(), 2);
        QVERIFY(showsSelectedPerson(window.get(), 1));

        QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(window->personsModel()->rowCount(), 61);
        QVERIFY(select(QStringLiteral("Lena Vogt")));
        QVERIFY(showsSelectedPerson(window.get(), 2));

        // Separate: Tab from the list reaches the person's contacts; Delete takes one out.
        const QString merged = view->currentIndex().data(Qt::DisplayRole).toString();
        auto *contacts = window->contactsView()->findChild<QTreeView *>();
        QTRY_COMPARE(contacts->model()->rowCount(), 2);
        contacts->setFocus(Qt::TabFocusReason);
        QTest::keyClick(contacts, Qt::Key_Down);
        // Read before Delete is pressed, since afterwards the contact is no longer in this
        // person's list.
        const QString separated = window->contactsView()->currentContactUri();
        QVERIFY(!separated.isEmpty());
        QTest::keyClick(contacts, Qt::Key_Delete);
        QTRY_COMPARE(window->personsModel()->rowCount(), 62);
        QCOMPARE(window->statusBar()->currentMessage(),
                 QStringLiteral("Separated %1 from %2").arg(Orvel::PersonData(separated).name(), merged));
        // Searches by the name on the separated card itself, which is now a person with a single
        // contact.
        QVERIFY(select(Orvel::PersonData(separated).name()));
        QVERIFY(showsSelectedPerson(window.get(), 1));

        // Keep apart: Ctrl+D, Down to the group, the button from the keyboard, Escape.
        QTest::keyClick(view, Qt::Key_D, Qt::ControlModifier);
        auto *dialog = window->findChild<Orvel::MergeDialog *>();
        QVERIFY(dialog && QTest::qWaitForWindowExposed(dialog));
        auto *tree = dialog->findChild<QTreeView *>();
        QTRY_VERIFY(dialog->findChild<QWidget *>(QStringLiteral("searchProgress"))->isHidden() && tree->hasFocus());
        // Goes down until a group title starts with the name; the check in the loop ends it at the
        // last row if there is none.
        while (!tree->currentIndex().data().toString().startsWith(QLatin1String("Viktor"))) {
            const QModelIndex was = tree->currentIndex();
            QTest::keyClick(tree, Qt::Key_Down);
            QVERIFY(tree->currentIndex() != was);
        }
        QPushButton *keepApart = nullptr;
        for (QAbstractButton *button : dialog->findChild<QDialogButtonBox *>()->buttons()) {
            if (button->text() == QLatin1String("Not the Same Person")) {
                keepApart = qobject_cast<QPushButton *>(button);
            }
        }
        QVERIFY(keepApart);
        // Given the focus and pressed with Space, the button is used as by keyboard and not
        // clicked by the test.
        keepApart->setFocus(Qt::TabFocusReason);
        QTest::keyClick(keepApart, Qt::Key_Space);
        QTRY_COMPARE(PersonManager::instance()->allKeptApart().size(), 1);
        // Sent to whatever has the focus now, to show that Escape still closes the dialog after
        // the button was used.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!window->findChild<Orvel::MergeDialog *>());
        QVERIFY(activate(window.get()));
        QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("Marked Viktor Petrow and Viktor Petrov as different people"));
        QVERIFY(select(QStringLiteral("Viktor Petrov")));
        QVERIFY(showsSelectedPerson(window.get(), 1));

        QTest::keyClick(view, Qt::Key_Q, Qt::ControlModifier);
        QTRY_VERIFY(!window->isVisible());
        // Destroyed while its undo stack still holds steps, the case that quitAfterAChange() tests
        // change by change.
        window.reset();
    }

    // A window whose undo stack still holds its steps is closed with Ctrl+Q and destroyed:
    // the steps die with it, and nothing they signal into may be gone already (the sanitizer
    // build sees a freed string otherwise).
    void quitAfterAChange_data()
    {
        QTest::addColumn<QString>("change");

        QTest::newRow("merge selected") << QStringLiteral("merge");
        QTest::newRow("merge in the duplicates dialog") << QStringLiteral("dialog");
        QTest::newRow("separation") << QStringLiteral("separate");
        // An undone merge stays on the stack as a step that can be redone, so it too is alive when
        // the window goes.
        QTest::newRow("merge, undone") << QStringLiteral("undone");
    }

    void quitAfterAChange()
    {
        QFETCH(QString, change);

        std::unique_ptr<PeopleWindow> window = openWindow();
        QVERIFY(window);
        QListView *view = window->personsView();
        // The pair is merged by the library first, which leaves no undo step, so that the
        // separation is the only one in this row too.
        if (change == QLatin1String("separate")) {
            QVERIFY(!Orvel::mergeContacts(lenaVogt()).isEmpty());
        }
        type(window->filterEdit(), QStringLiteral("Lena Vogt"));
        QTest::keyClick(window->filterEdit(), Qt::Key_Down);
        QVERIFY(view->hasFocus());
        if (change == QLatin1String("merge") || change == QLatin1String("undone")) {
            QTest::keyClick(view, Qt::Key_Down, Qt::ShiftModifier);
            QTest::keyClick(view, Qt::Key_M, Qt::ControlModifier);
            auto *box = window->findChild<QMessageBox *>(QStringLiteral("mergeConfirmation"));
            QVERIFY(box && QTest::qWaitForWindowExposed(box));
            QTest::keyClick(box, Qt::Key_Return);
            QTRY_COMPARE(window->personsModel()->rowCount(), 61);
            QVERIFY(activate(window.get()));
            // Going one step back is the sole difference between the rows "merge" and "undone".
            if (change == QLatin1String("undone")) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
                QCOMPARE(window->personsModel()->rowCount(), 62);
            }
        } else if (change == QLatin1String("dialog")) {
            QTest::keyClick(view, Qt::Key_D, Qt::ControlModifier);
            auto *dialog = window->findChild<Orvel::MergeDialog *>();
            QVERIFY(dialog && QTest::qWaitForWindowExposed(dialog));
            auto *tree = dialog->findChild<QTreeView *>();
            QTRY_VERIFY_WITH_TIMEOUT(listed(dialog) && tree->hasFocus(), 30000);
            // Whichever group is current will do: each has two persons, so merging it leaves 61.
            QTest::keyClick(tree, Qt::Key_Space);
            QTest::keyClick(tree, Qt::Key_Return);
            QTRY_VERIFY(!window->findChild<Orvel::MergeDialog *>());
            QCOMPARE(window->personsModel()->rowCount(), 61);
            QVERIFY(activate(window.get()));
        } else {
            auto *contacts = window->contactsView()->findChild<QTreeView *>();
            QTRY_COMPARE(contacts->model()->rowCount(), 2);
            contacts->setFocus();
            QTest::keyClick(contacts, Qt::Key_Down);
            QTest::keyClick(contacts, Qt::Key_Delete);
            QTRY_COMPARE(window->personsModel()->rowCount(), 62);
        }
        // One step in each of the four cases. For the undone merge count() still gives 1, because
        // it includes steps that can be redone.
        QCOMPARE(window->undoStack()->count(), 1);

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Q, Qt::ControlModifier);
        QTRY_VERIFY(!window->isVisible());
        // Destroyed here and not at the end of the function, so that the teardown is a visible
        // step of the test.
        window.reset();
    }

private:
    // The details of the list's current person: the name the list shows (the library's), its
    // @p contacts contacts, every address of theirs once, and a "Send e-mail" action for each.
    static bool showsSelectedPerson(PeopleWindow *window, int contacts)
    {
        const QModelIndex current = window->personsView()->currentIndex();
        const QString uri = current.data(Orvel::PersonsModel::PersonUriRole).toString();
        // Read from the library by URI, as a second source to hold against the list and the
        // details.
        const Orvel::PersonData person(uri);
        auto *nameLabel = window->detailsView()->findChild<QLabel *>(QStringLiteral("nameLabel"));
        const bool named = QTest::qWaitFor([&]() {
            // Zero-width spaces are taken out before comparing: they cannot be seen in a label but
            // would make equal names differ. A missing label counts as not named and ends in the
            // warning below.
            return nameLabel && QString(nameLabel->text()).remove(QChar(0x200B)) == current.data(Qt::DisplayRole).toString();
        });
        if (!named || person.name() != current.data(Qt::DisplayRole).toString()) {
            qWarning() << "the details name" << (nameLabel ? nameLabel->text() : QString()) << "the list" << current.data().toString()
                       << "the person" << person.name();
            return false;
        }
        // The view and the library are checked separately, so that the view cannot pass with a
        // stale list that merely has the right length.
        if (window->contactsView()->contactUris().size() != contacts || person.contactUris().size() != contacts) {
            qWarning() << "contacts" << window->contactsView()->contactUris();
            return false;
        }
        const QStringList addresses = person.allEmails();
        QStringList shown;
        // The rows of a person just shown appear with the next turn of the event loop.
        const bool allShown = QTest::qWaitFor([&]() {
            // Collected afresh at each attempt, so that labels of the person shown before do not
            // count.
            shown.clear();
            for (const QLabel *label : window->detailsView()->findChildren<QLabel *>()) {
                if (label->isVisible()) {
                    shown.append(QString(label->text()).remove(QChar(0x200B)));
                }
            }
            // For a person without addresses all_of() is true at once, and the loop below has
            // nothing to check.
            return std::all_of(addresses.begin(), addresses.end(), [&shown](const QString &address) {
                return shown.contains(address);
            });
        });
        const std::unique_ptr<QMenu> menu(window->createContextMenu(current));
        QStringList actions;
        for (const QAction *action : menu->actions()) {
            actions.append(action->text());
        }
        for (const QString &address : addresses) {
            // An address has to be in the details and in the menu; the warning prints both lists,
            // so the missing side can be seen.
            if (!allShown || !actions.contains(QStringLiteral("Send e-mail to %1").arg(address))) {
                qWarning() << "address" << address << "shown" << shown << "actions" << actions;
                return false;
            }
        }
        return true;
    }

    // A second window over the same address books, shown, active and loaded.
    std::unique_ptr<PeopleWindow> openWindow()
    {
        // The result is null if the window does not become active or its persons do not load
        // within a minute, so callers check it before use.
        auto window = std::make_unique<PeopleWindow>();
        window->show();
        if (!activate(window.get())) {
            return nullptr;
        }
        // The signal comes once per loading, so waiting makes sense only while the model is not
        // ready.
        if (!window->personsModel()->isInitialized()) {
            QSignalSpy initialized(window->personsModel(), &Orvel::PersonsModel::modelInitialized);
            if (!initialized.wait(60000)) {
                return nullptr;
            }
        }
        return window;
    }

    // The offscreen platform gives the activation back to no window on its own.
    static bool activate(QWidget *window)
    {
        // The window is asked for the activation and then made the active one by force; the result
        // is false if that does not show in time.
        window->activateWindow();
        QApplication::setActiveWindow(window);
        return QTest::qWaitForWindowActive(window);
    }

    // The two persons of the sample named Lena Vogt.
    QStringList lenaVogt() const
    {
        // Goes through the source model and not the filtered one, so a search that hides the two
        // does not matter. While they are merged the result has one URI, so callers that need a
        // pair call it before merging.
        QStringList uris;
        for (int row = 0; row < m_window->personsModel()->rowCount(); ++row) {
            const QModelIndex index = m_window->personsModel()->index(row, 0);
            if (index.data(Orvel::PersonsModel::FormattedNameRole).toString() == QLatin1String("Lena Vogt")) {
                uris.append(index.data(Orvel::PersonsModel::PersonUriRole).toString());
            }
        }
        return uris;
    }

    // Every card a person of its own again, as the sample starts.
    static void unmergeAll()
    {
        // A copy of the contacts is taken first, because unmerging changes the stored persons
        // during the loop.
        const QStringList contacts = PersonManager::instance()->allPersons().values();
        for (const QString &contact : contacts) {
            // Asked anew for each contact: when one of a pair is taken out, the other may no
            // longer belong to a merged person either and is then skipped.
            if (!PersonManager::instance()->personUriForContact(contact).isEmpty()) {
                PersonManager::instance()->unmergeContact(contact);
            }
        }
    }

    // Declared before the window and so destroyed after it: the folder with the database outlasts
    // the window that uses it.
    QTemporaryDir m_dir;
    // Built in initTestCase() and shared by the tests, which is why each change made through it
    // has to be taken back.
    std::unique_ptr<PeopleWindow> m_window;
};

// Creates the QApplication that the widgets need before the first test function runs.
QTEST_MAIN(PeopleWindowTest)

#include "tst_peoplewindow.moc"
