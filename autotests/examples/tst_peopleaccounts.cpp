/*
 * Drives the People window and its accounts dialog mostly over a fake CardDAV source, which
 * records the calls it gets while the tests emit its signals by hand. Before each test a new fake
 * is registered and then a window built on it; afterwards the window goes first, then the plugin
 * list and the settings are emptied. A test clicks, types or emits, then compares the fake's
 * records, the item model and the labels with what it expects. Some tests put a dialog alone on a
 * SyncAccounts object, so that no window reacts to its changes. Others let the plugin make its own
 * source, with settings that keep its files in the temporary folder and its servers on this
 * machine.
 */
#include "accountsdialog.h"
#include "peoplewindow.h"
#include "startup.h"
#include "syncaccounts.h"

#include "../carddav/fakedavserver.h"
#include "../widgets/accessibilitywalk.h"
#include "fakeaddressbook.h"
#include "fakecontact.h"
#include "fakecontactsource.h"

#include <Orvel/allcontactsmonitor.h>
#include <Orvel/basepersonsdatasourcev2.h>
#include <Orvel/personmanager.h>
#include <Orvel/personpluginmanager.h>
#include <Orvel/personsmodel.h>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QStandardItemModel>
#include <QTreeView>

#include <memory>

namespace
{
// Its account and book parts match the fake's bookList, and the fake monitor has a contact under
// exactly this key. The conflict test needs that to get from a URI to the name Anna Berg.
const QString AnnaUri = QStringLiteral("carddav://work/contacts-1a2b/anna.vcf");

// A monitor with one contact, there from the start, which reports its first fetch as complete
// without fetching anything.
class FakeCardDavMonitor : public Orvel::AllContactsMonitor
{
    Q_OBJECT
public:
    FakeCardDavMonitor()
    {
        // The contact is in the map before the completion is queued, so whoever reacts to the
        // signal finds it in contacts().
        m_contacts.insert(AnnaUri, Orvel::AbstractContact::Ptr(new OrvelTest::FakeContact({{Orvel::AbstractContact::NameProperty, QStringLiteral("Anna Berg")}})));
        // Queued, so the signal comes from the event loop after the constructor has returned and
        // the creator could connect to it. Emitted directly from here it would reach nobody, and
        // init() would wait for isInitialized() in vain.
        QMetaObject::invokeMethod(this, "emitInitialFetchComplete", Qt::QueuedConnection, Q_ARG(bool, true));
    }

    QMap<QString, Orvel::AbstractContact::Ptr> contacts() override
    {
        return m_contacts;
    }

private:
    // Filled in the constructor and not changed afterwards, so no contact signals are needed.
    QMap<QString, Orvel::AbstractContact::Ptr> m_contacts;
};
}

// Stands in for the CardDAV plugin: the same meta-object face, and a record of what it was asked.
class FakeCardDavSource : public Orvel::BasePersonsDataSourceV2
{
    Q_OBJECT
public:
    explicit FakeCardDavSource(QObject *parent = nullptr)
        : Orvel::BasePersonsDataSourceV2(parent)
    {
    }

    QString sourceId() const override
    {
        // The same id under which init() registers the source and cleanup() empties its settings.
        return QStringLiteral("carddav");
    }
    // Contacts cannot be written through this source; addContact() and deleteContact() answer
    // false whatever they are given.
    bool addContact(const QVariantMap &) override
    {
        return false;
    }
    bool deleteContact(const QString &) override
    {
        return false;
    }

    // Invokable, so that it can be called by name without knowing this class. It reads
    // accountNames at each call: a test that changes the list changes the next answer, but no
    // signal announces the change.
    Q_INVOKABLE QStringList accounts() const
    {
        return accountNames;
    }
    // One map per book; its "account" entry says which account the book belongs to.
    Q_INVOKABLE QVariantList books() const
    {
        return bookList;
    }
    Q_INVOKABLE QVariantMap accountState(const QString &account) const
    {
        // An account without an entry in accountErrors gives an empty lastError, which stands for
        // no failure. The map has no other key, so nothing about an account's last sync comes from
        // here.
        return {{QStringLiteral("lastError"), accountErrors.value(account)}};
    }
    Q_INVOKABLE bool isSyncing() const
    {
        // Never busy by its own account: over this source a sync exists only as the signals a test
        // emits.
        return false;
    }
    // Records the map before answering, so a refused account is recorded too. It does not add the
    // name to accountNames; a row for a new account can therefore not come from this fake.
    Q_INVOKABLE bool saveAccount(const QVariantMap &account)
    {
        savedAccounts.append(account);
        return acceptAccounts;
    }
    Q_INVOKABLE bool removeAccount(const QString &name)
    {
        removedAccounts.append(name);
        // True only if the name was listed. The name leaves the list that accounts() returns, so a
        // dialog that reads the accounts again loses the row.
        return accountNames.removeAll(name) > 0;
    }
    // Returns nothing: the outcome is told later by passwordSaved(), which the test emits itself.
    // That lets a test look at the state between the request and the answer.
    Q_INVOKABLE void savePassword(const QString &account, const QString &password)
    {
        savedPasswords.append({account, password});
    }

    // Sets the lastError of the only book and emits nothing. Call it before emitting bookSynced(),
    // so that a listener that reads books() in response finds the new text.
    void setBookError(const QString &error)
    {
        // toMap() gives a copy, so the changed map has to be put back into the list below.
        QVariantMap book = bookList.first().toMap();
        book.insert(QStringLiteral("lastError"), error);
        bookList[0] = book;
    }

    // One account with a book and one without, so both shapes of a row are at hand.
    QStringList accountNames{QStringLiteral("work"), QStringLiteral("home")};
    // The display name differs from the book id, so a test can tell which of them a message uses:
    // "Could not sync Colleagues" and not "contacts-1a2b". The 120 cards come back as the text
    // "120" in the dialog.
    QVariantList bookList{QVariantMap{{QStringLiteral("account"), QStringLiteral("work")},
                                     {QStringLiteral("book"), QStringLiteral("contacts-1a2b")},
                                     {QStringLiteral("displayName"), QStringLiteral("Colleagues")},
                                     {QStringLiteral("url"), QStringLiteral("https://dav.example.com/work/contacts/")},
                                     {QStringLiteral("cards"), 120},
                                     {QStringLiteral("lastSync"), QDateTime(QDate(2026, 12, 1), QTime(9, 30), Qt::UTC)},
                                     {QStringLiteral("lastError"), QString()}}};
    // Error text by account name; no entry and an empty text mean the same.
    QMap<QString, QString> accountErrors;
    // The maps as saveAccount() got them, compared whole by the tests, so an extra key such as a
    // password would show.
    QList<QVariantMap> savedAccounts;
    QStringList removedAccounts;
    // Pairs of account and password, in the order of the calls.
    QList<QPair<QString, QString>> savedPasswords;
    // One entry per synchronize() call. An empty string is a call for all accounts, which is not
    // the same as an empty list, where no call was made.
    QStringList syncRequests;
    // What saveAccount() answers; set it to false before the click to play a source that refuses.
    bool acceptAccounts = true;

public Q_SLOTS:
    // Only records the request and says whether it makes sense: true for no name (all accounts) or
    // a listed one. It emits no signal, so nothing is shown as syncing until the test emits
    // syncStarted().
    bool synchronize(const QString &account = QString())
    {
        syncRequests.append(account);
        return account.isEmpty() || accountNames.contains(account);
    }

Q_SIGNALS:
    // The tests emit these in the order of a sync: syncStarted(), then syncProgress() or
    // bookSynced(), then syncFinished(). A failure before any book comes with syncFinished()
    // alone.
    void syncStarted(const QString &account);
    void syncProgress(const QString &account, int done, int total);
    void bookSynced(const QString &account, const QString &book, bool success, const QString &error);
    void syncFinished(const QString &account, bool success, const QString &error);
    void conflict(const QString &uri, const QString &key);
    void writeFinished(const QString &uri, bool success, const QString &error);
    // Carries the account, since a listener may be waiting for another one's answer.
    void passwordSaved(const QString &account, bool success, const QString &error);

protected:
    Orvel::AllContactsMonitor *createAllContactsMonitor() override
    {
        // A new monitor for each call, without a parent; this class keeps no pointer to it.
        return new FakeCardDavMonitor;
    }
};

namespace
{
// Looks through all descendants by object name, so the names used in the tests must match those
// the dialogs set. Null if there is none.
QPushButton *button(QWidget *parent, const QString &name)
{
    return parent->findChild<QPushButton *>(name);
}

QPushButton *okButton(QDialog *dialog)
{
    auto *box = dialog->findChild<QDialogButtonBox *>();
    // Goes by the standard button and not by its text, so it works whatever the button is
    // labelled. Null if the dialog has no button box or the box has no Ok.
    return box ? box->button(QDialogButtonBox::Ok) : nullptr;
}

// Types into the field as a user would, so that the dialog sees edits and can enable its Ok
// button.
void fill(QWidget *dialog, const QString &field, const QString &text)
{
    auto *edit = dialog->findChild<QLineEdit *>(field);
    // A failed check returns from this helper only: the failure is recorded, and the caller goes
    // on with its next line.
    QVERIFY2(edit, qPrintable(field));
    // keyClicks() types at the cursor, so text already in the field would otherwise stay in front
    // of or behind the new one.
    edit->clear();
    QTest::keyClicks(edit, text);
}

QStandardItem *accountItem(AccountsDialog *dialog, const QString &account)
{
    // Without Qt::MatchRecursive only the top-level rows are searched, so a book can never be
    // taken for an account. value(0) turns an empty result into null.
    return dialog->accountsModel()->findItems(account, Qt::MatchExactly).value(0);
}

// The text of @p column in the first book row of @p account.
QString bookCell(AccountsDialog *dialog, const QString &account, int column)
{
    // The columns are 0 for the name, 1 for the card count, 2 for the last sync and 3 for the last
    // error. A missing row gives "(no book)" and not an empty text, so that a check for an empty
    // error cell passes only if the cell is really there.
    QStandardItem *item = accountItem(dialog, account);
    return item && item->child(0, column) ? item->child(0, column)->text() : QStringLiteral("(no book)");
}
}

// The People window and its accounts dialog over a CardDAV source: adding, removing and syncing
// accounts, and what the window shows of syncs, failures and conflicts, all through signals.
class PeopleAccountsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Comes first, so that standard paths looked up from here on lead to Qt's test locations
        // and not to the user's own folders.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_dir.isValid());
        // The person database gets its path in the temporary folder before the first window
        // exists.
        PersonManager::instance(m_dir.filePath(QStringLiteral("persondb")));
    }

    // The order matters: the source has to be registered before the window is built. Runs before
    // every data row too, so each row starts with empty records.
    void init()
    {
        m_source = new FakeCardDavSource;
        Orvel::PersonPluginManager::setDataSourcePlugins({{QStringLiteral("carddav"), m_source}});
        m_window = std::make_unique<PeopleWindow>();
        // Checks the model at each change and reports an inconsistency as a failure of the running
        // test. The window is its parent and takes it along.
        new QAbstractItemModelTester(m_window->personsModel(), QAbstractItemModelTester::FailureReportingMode::QtTest, m_window.get());
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        // The fake monitor's completion is queued, so the event loop has to run before the model
        // is ready.
        QTRY_VERIFY(m_window->personsModel()->isInitialized());
    }

    // Runs after a failed test as well. The window goes before the plugins it works on, and the
    // settings are emptied so that the next test does not inherit accounts, config file or cache
    // folder.
    void cleanup()
    {
        m_window.reset();
        Orvel::PersonPluginManager::setDataSourcePlugins({});
        Orvel::PersonPluginManager::setDataSourceSettings(QStringLiteral("carddav"), {});
    }

    // The action is there, and opens the dialog, only while a CardDAV source is loaded.
    void accountsActionNeedsTheCardDavSource_data()
    {
        QTest::addColumn<bool>("loaded");

        QTest::newRow("carddav source loaded") << true;
        QTest::newRow("only another source") << false;
    }

    void accountsActionNeedsTheCardDavSource()
    {
        QFETCH(bool, loaded);

        OrvelTest::FakeAddressBook book;
        if (!loaded) {
            // The window that init() made is already tied to the CardDAV source, so it is dropped
            // before the plugins change and a new one is built over the address book alone.
            m_window.reset();
            Orvel::PersonPluginManager::setDataSourcePlugins({{book.sourceId(), book.createSource()}});
            m_window = std::make_unique<PeopleWindow>();
        }
        QAction *action = m_window->accountsAction();
        QVERIFY(action);
        QCOMPARE(action->isEnabled(), loaded);
        QCOMPARE(m_window->syncNowAction()->isEnabled(), loaded);
        // The tool tip names the plugin just when the action is disabled, to say what is missing.
        QCOMPARE(action->toolTip().contains(QLatin1String("carddav plugin")), !loaded);
        // Without a CardDAV source showAccounts() returns null, which is why openAccounts() checks
        // for it.
        QCOMPARE(m_window->showAccounts() != nullptr, loaded);
        bool inMenu = false;
        const QList<QAction *> menus = m_window->menuBar()->actions();
        for (QAction *menu : menus) {
            // A menu bar entry without a submenu has a null menu(), so that is tested before its
            // actions are read. The action may be in any of the menus.
            inMenu = inMenu || (menu->menu() && menu->menu()->actions().contains(action));
        }
        QVERIFY(inMenu);
    }

    // The shortcut opens the dialog, which lists each account with its books under it.
    void shortcutOpensTheAccounts()
    {
        // A shortcut only fires in the active window, so the test activates it and waits before
        // pressing the keys.
        QApplication::setActiveWindow(m_window.get());
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        QTest::keyClick(m_window.get(), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
        auto *dialog = m_window->findChild<AccountsDialog *>();
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->isVisible());
        // Asking again gives the dialog that is already open, not a second one. The call also
        // attaches the model tester.
        QCOMPARE(openAccounts(), dialog);

        // Only top-level rows count here; the book is a child of "work".
        QCOMPARE(dialog->accountsModel()->rowCount(), 2);
        QStandardItem *work = accountItem(dialog, QStringLiteral("work"));
        QVERIFY(work);
        QCOMPARE(work->rowCount(), 1);
        QCOMPARE(bookCell(dialog, QStringLiteral("work"), 0), QStringLiteral("Colleagues"));
        QCOMPARE(bookCell(dialog, QStringLiteral("work"), 1), QStringLiteral("120"));
        QVERIFY(!bookCell(dialog, QStringLiteral("work"), 2).isEmpty());
        // No entry of bookList names "home", so its row has no children.
        QCOMPARE(accountItem(dialog, QStringLiteral("home"))->rowCount(), 0);
    }

    // The dialog works without a mouse: arrows choose, mnemonics act, Return adds.
    void keyboardDrivesTheDialog()
    {
        AccountsDialog *dialog = openAccounts();
        QApplication::setActiveWindow(dialog);
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        QTreeView *view = dialog->accountsView();
        // The list has the focus as soon as the dialog is active, so the arrow keys work without a
        // Tab first.
        QCOMPARE(QApplication::focusWidget(), view);
        // Three presses end on "home" whether the first one enters the list or already moves on
        // from its first row: Down on the last row stays there.
        QTest::keyClick(view, Qt::Key_Down);
        QTest::keyClick(view, Qt::Key_Down);
        QTest::keyClick(view, Qt::Key_Down);
        QCOMPARE(view->currentIndex().data().toString(), QStringLiteral("home"));
        // A mnemonic clicks its button after a short animation.
        QTest::keyClick(dialog, Qt::Key_S, Qt::AltModifier);
        QTRY_COMPARE(m_source->syncRequests, QStringList{QStringLiteral("home")});

        QTest::keyClick(dialog, Qt::Key_A, Qt::AltModifier);
        QTRY_VERIFY(dialog->findChild<AddAccountDialog *>());
        auto *add = dialog->findChild<AddAccountDialog *>();
        QApplication::setActiveWindow(add);
        QVERIFY(QTest::qWaitForWindowActive(add));
        // The keys go to whatever has the focus, not to named fields. This checks the focus order
        // as well: name, then address, then user; a changed order would put the texts in the wrong
        // fields.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("cloud"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("https://cloud.example.org/"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("bob"));
        // The mnemonic moves the focus straight to the password field.
        QTest::keyClick(add, Qt::Key_P, Qt::AltModifier);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("s3cret"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(m_source->savedAccounts.size(), 1);
        QCOMPARE(m_source->savedAccounts.first().value(QStringLiteral("url")).toString(), QStringLiteral("https://cloud.example.org/"));
        // The outer parentheses keep the commas of the type and its braces from being read as
        // further arguments of the macro.
        QCOMPARE(m_source->savedPasswords, (QList<QPair<QString, QString>>{{QStringLiteral("cloud"), QStringLiteral("s3cret")}}));
    }

    // F5 syncs every account from the main window; without accounts there is nothing to do.
    void refreshKeySyncsEveryAccount_data()
    {
        QTest::addColumn<QStringList>("accounts");

        QTest::newRow("two accounts") << QStringList{QStringLiteral("work"), QStringLiteral("home")};
        QTest::newRow("no account") << QStringList();
    }

    void refreshKeySyncsEveryAccount()
    {
        QFETCH(QStringList, accounts);

        // The account list is changed while no window exists, since the fake does not announce the
        // change; the new window finds it on being built.
        m_window.reset();
        m_source->accountNames = accounts;
        m_window = std::make_unique<PeopleWindow>();
        m_window->show();
        QApplication::setActiveWindow(m_window.get());
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        QCOMPARE(m_window->syncNowAction()->isEnabled(), !accounts.isEmpty());
        QTest::keyClick(m_window.get(), Qt::Key_F5);
        // One request with an empty name covers all accounts; it is not one per account. With no
        // account the action is disabled, so the key leaves the list empty.
        QCOMPARE(m_source->syncRequests, accounts.isEmpty() ? QStringList() : QStringList{QString()});
    }

    // Add takes the fields to saveAccount (never the password) and the password to the keyring;
    // the source is made anew only once the keyring has it.
    void addAccountSavesItAndItsPassword_data()
    {
        // "saved" is the exact map that saveAccount() must get, and "notice" what the dialog says
        // at the end.
        QTest::addColumn<bool>("keyring");
        QTest::addColumn<QString>("keyringError");
        QTest::addColumn<QVariantMap>("saved");
        QTest::addColumn<QString>("notice");

        // The part both kinds of account share. One adds "keyring", the other "password-command";
        // the password itself is in neither.
        const QVariantMap fields{{QStringLiteral("name"), QStringLiteral("cloud")},
                                 {QStringLiteral("url"), QStringLiteral("https://cloud.example.org/dav/")},
                                 {QStringLiteral("user"), QStringLiteral("bob")}};
        QVariantMap withKeyring = fields;
        withKeyring.insert(QStringLiteral("keyring"), true);
        QVariantMap withCommand = fields;
        withCommand.insert(QStringLiteral("password-command"), QStringLiteral("pass show dav/cloud"));
        const QString added = QStringLiteral("Added the account cloud.");
        QTest::newRow("password into the keyring") << true << QString() << withKeyring << added;
        // The account is saved before the keyring answers, so a refusal does not undo it: the
        // notice says that it was added and what went wrong.
        QTest::newRow("keyring refuses the password")
            << true << QStringLiteral("no keyring") << withKeyring
            << QStringLiteral("Added the account cloud, but the keyring did not take its password: no keyring");
        QTest::newRow("password command") << false << QString() << withCommand << added;
    }

    void addAccountSavesItAndItsPassword()
    {
        QFETCH(bool, keyring);
        QFETCH(QString, keyringError);
        QFETCH(QVariantMap, saved);
        QFETCH(QString, notice);

        // Without a window nobody replaces the source when the account is added, so m_source stays
        // the one the dialog talks to. The dialog holds a pointer to "accounts", which is declared
        // first and so destroyed last.
        SyncAccounts accounts;
        accounts.setSource(m_source);
        AccountsDialog dialog(&accounts);
        new QAbstractItemModelTester(dialog.accountsView()->model(), QAbstractItemModelTester::FailureReportingMode::QtTest, &dialog);
        QSignalSpy changed(&dialog, &AccountsDialog::accountsChanged);
        QVERIFY(changed.isValid());
        AddAccountDialog *add = dialog.addAccount();
        // Becomes null when the add dialog is deleted, which the raw pointer could not tell.
        QPointer<AddAccountDialog> alive(add);
        // Ok stays disabled until the fields are filled; the same check after filling expects the
        // opposite.
        QVERIFY(!okButton(add)->isEnabled());
        fill(add, QStringLiteral("accountName"), QStringLiteral("cloud"));
        fill(add, QStringLiteral("accountUrl"), QStringLiteral("https://cloud.example.org/dav/"));
        fill(add, QStringLiteral("accountUser"), QStringLiteral("bob"));
        if (keyring) {
            fill(add, QStringLiteral("accountPassword"), QStringLiteral("s3cret"));
        } else {
            add->findChild<QRadioButton *>(QStringLiteral("usePasswordCommand"))->setChecked(true);
            fill(add, QStringLiteral("accountPasswordCommand"), QStringLiteral("pass show dav/cloud"));
        }
        QVERIFY(okButton(add)->isEnabled());
        QTest::mouseClick(okButton(add), Qt::LeftButton);

        QCOMPARE(m_source->savedAccounts, QList<QVariantMap>{saved});
        if (keyring) {
            QCOMPARE(m_source->savedPasswords, (QList<QPair<QString, QString>>{{QStringLiteral("cloud"), QStringLiteral("s3cret")}}));
            // Between the request and the keyring's answer the add dialog stays and
            // accountsChanged() is held back.
            QVERIFY(alive);
            QCOMPARE(changed.count(), 0);
            // Another account's answer is not this one's.
            Q_EMIT m_source->passwordSaved(QStringLiteral("work"), true, QString());
            QVERIFY(alive);
            // An empty error makes this a success, any text a failure.
            Q_EMIT m_source->passwordSaved(QStringLiteral("cloud"), keyringError.isEmpty(), keyringError);
        } else {
            QVERIFY(m_source->savedPasswords.isEmpty());
        }
        // Exactly once in all three cases, also when the keyring refused. With a password command
        // there is no answer to wait for, so the click alone leads here.
        QCOMPARE(changed.count(), 1);
        // The dialog is deleted only once the event loop runs, hence the wait.
        QTRY_VERIFY(!alive);
        QCOMPARE(dialog.noticeLabel()->text(), notice);
    }

    // A source reads its accounts once: after an add the window runs on a new one from the
    // plugin, which has the account, and the open dialog follows it.
    void addedAccountIsUsedAtOnce()
    {
        const QString config = m_dir.filePath(QStringLiteral("carddav-accounts.conf"));
        // Set before the add, since the new source is made with these settings. The paths keep the
        // plugin to the temporary folder, and without a sync on start it contacts no server.
        Orvel::PersonPluginManager::setDataSourceSettings(QStringLiteral("carddav"),
                                                          {{QStringLiteral("configFile"), config},
                                                           {QStringLiteral("cacheFolder"), m_dir.filePath(QStringLiteral("cache"))},
                                                           {QStringLiteral("syncOnStart"), false}});
        // What the real source writes on saveAccount; the fake only records the call.
        QSettings file(config, QSettings::IniFormat);
        // Each account is a group named after it, so these keys make up the account "cloud".
        file.setValue(QStringLiteral("cloud/url"), QStringLiteral("http://127.0.0.1:9/"));
        file.setValue(QStringLiteral("cloud/user"), QStringLiteral("bob"));
        file.setValue(QStringLiteral("cloud/password-command"), QStringLiteral("echo secret"));
        // QSettings may hold written values back; they must be in the file before the new source
        // reads it during the click below.
        file.sync();

        AccountsDialog *dialog = openAccounts();
        // Kept only to compare addresses; the window may have deleted the model by then, so do not
        // use it after the click.
        const Orvel::PersonsModel *oldModel = m_window->personsModel();
        QSignalSpy replaced(m_window->syncAccounts(), &SyncAccounts::sourceChanged);
        AddAccountDialog *add = dialog->addAccount();
        fill(add, QStringLiteral("accountName"), QStringLiteral("cloud"));
        fill(add, QStringLiteral("accountUrl"), QStringLiteral("http://127.0.0.1:9/"));
        fill(add, QStringLiteral("accountUser"), QStringLiteral("bob"));
        add->findChild<QRadioButton *>(QStringLiteral("usePasswordCommand"))->setChecked(true);
        fill(add, QStringLiteral("accountPasswordCommand"), QStringLiteral("echo secret"));
        QTest::mouseClick(okButton(add), Qt::LeftButton);

        // A password command needs no answer from a keyring, so the source is already replaced
        // when the click returns.
        QCOMPARE(replaced.count(), 1);
        QObject *source = m_window->syncAccounts()->source();
        QVERIFY(source);
        // The fake is out of use from here on, while the new source has the same id.
        QVERIFY(source != m_source);
        QCOMPARE(qobject_cast<Orvel::BasePersonsDataSource *>(source)->sourceId(), QStringLiteral("carddav"));
        QVERIFY(m_window->personsModel() != oldModel);
        QVERIFY(m_window->accountsAction()->isEnabled());
        // The dialog that was open before the add is still the window's dialog.
        QCOMPARE(m_window->findChild<AccountsDialog *>(), dialog);
        // The fake never lists a saved account, so this row can only come from the new source.
        QVERIFY(accountItem(dialog, QStringLiteral("cloud")));
    }

    // What the source refuses, and a name already taken, keep the add dialog open and say why.
    void refusedAccountStaysInTheAddDialog_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("message");

        QTest::newRow("refused by the source") << QStringLiteral("cloud") << false << QStringLiteral("Could not save the account cloud");
        // Here the source would accept the account, so the refusal has to come from a check made
        // before it is saved.
        QTest::newRow("name taken") << QStringLiteral("work") << true << QStringLiteral("There is an account work already");
    }

    void refusedAccountStaysInTheAddDialog()
    {
        QFETCH(QString, name);
        QFETCH(bool, accepted);
        QFETCH(QString, message);

        m_source->acceptAccounts = accepted;
        SyncAccounts accounts;
        accounts.setSource(m_source);
        AccountsDialog dialog(&accounts);
        new QAbstractItemModelTester(dialog.accountsView()->model(), QAbstractItemModelTester::FailureReportingMode::QtTest, &dialog);
        QSignalSpy changed(&dialog, &AccountsDialog::accountsChanged);
        AddAccountDialog *add = dialog.addAccount();
        fill(add, QStringLiteral("accountName"), name);
        fill(add, QStringLiteral("accountUrl"), QStringLiteral("https://cloud.example.org/"));
        fill(add, QStringLiteral("accountUser"), QStringLiteral("bob"));
        fill(add, QStringLiteral("accountPassword"), QStringLiteral("s3cret"));
        QTest::mouseClick(okButton(add), Qt::LeftButton);

        QVERIFY(add->isVisible());
        // Only the beginning is compared, so the message may go on with further detail.
        QVERIFY(add->findChild<QLabel *>(QStringLiteral("addAccountMessage"))->text().startsWith(message));
        // The password may go to the keyring only once the account is accepted.
        QVERIFY(m_source->savedPasswords.isEmpty());
        QCOMPARE(changed.count(), 0);
    }

    // Sync now syncs the selected account, or all of them.
    void syncNowCallsSynchronize_data()
    {
        QTest::addColumn<QString>("selected");

        QTest::newRow("an account selected") << QStringLiteral("home");
        // For a book the account above it is synced, since synchronize() takes accounts only.
        QTest::newRow("a book of an account selected") << QStringLiteral("Colleagues");
        QTest::newRow("nothing selected") << QString();
    }

    void syncNowCallsSynchronize()
    {
        QFETCH(QString, selected);

        AccountsDialog *dialog = openAccounts();
        QTreeView *view = dialog->accountsView();
        // Clears the selection but leaves a current row as it is; the button has to follow the
        // selection.
        view->clearSelection();
        QString expected;
        if (!selected.isEmpty()) {
            // Books are children, so the search has to go below the top level. The names are
            // unique in the fake's data, hence exactly one hit.
            const QList<QStandardItem *> items = dialog->accountsModel()->findItems(selected, Qt::MatchExactly | Qt::MatchRecursive);
            QCOMPARE(items.size(), 1);
            view->setCurrentIndex(items.first()->index());
            // A child gives its parent's name: "Colleagues" expects "work". A top-level row such
            // as "home" stands for itself.
            expected = items.first()->parent() ? items.first()->parent()->text() : selected;
        }
        QTest::mouseClick(button(dialog, QStringLiteral("syncNow")), Qt::LeftButton);
        // With nothing selected "expected" is still empty, the name that means all accounts.
        QCOMPARE(m_source->syncRequests, QStringList{expected});
    }

    // After a password change on the server, a new one goes to the keyring and is tried at once.
    void setPasswordStoresItAndSyncs_data()
    {
        QTest::addColumn<QString>("keyringError");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QStringList>("synced");

        QTest::newRow("keyring takes it") << QString() << QStringLiteral("Stored the new password of home.") << QStringList{QStringLiteral("home")};
        // A refused password is not tried, so no sync is expected.
        QTest::newRow("keyring refuses it") << QStringLiteral("locked") << QStringLiteral("The keyring did not take the password of home: locked")
                                            << QStringList();
    }

    void setPasswordStoresItAndSyncs()
    {
        QFETCH(QString, keyringError);
        QFETCH(QString, notice);
        QFETCH(QStringList, synced);

        SyncAccounts accounts;
        accounts.setSource(m_source);
        AccountsDialog dialog(&accounts);
        QPushButton *setPassword = button(&dialog, QStringLiteral("setPassword"));
        // With no account chosen there is nobody to set a password for; the next line chooses
        // "home".
        QVERIFY(!setPassword->isEnabled());
        dialog.accountsView()->setCurrentIndex(accountItem(&dialog, QStringLiteral("home"))->index());
        QTest::mouseClick(setPassword, Qt::LeftButton);
        // The click returns while the input is still open, so the test can find it by name and
        // fill it in.
        auto *input = dialog.findChild<QInputDialog *>(QStringLiteral("passwordDialog"));
        QVERIFY(input);
        QCOMPARE(WidgetsTest::unnamedInteractiveElements(input), QStringList());
        input->setTextValue(QStringLiteral("n3w"));
        input->accept();
        QCOMPARE(m_source->savedPasswords, (QList<QPair<QString, QString>>{{QStringLiteral("home"), QStringLiteral("n3w")}}));
        // A sync started before the keyring has the new password could still log in with the old
        // one, so none may be asked for yet.
        QVERIFY(m_source->syncRequests.isEmpty());

        Q_EMIT m_source->passwordSaved(QStringLiteral("home"), keyringError.isEmpty(), keyringError);
        QCOMPARE(dialog.noticeLabel()->text(), notice);
        QCOMPARE(m_source->syncRequests, synced);
    }

    // Remove asks first; only a confirmed removal reaches the source.
    void removeAsksFirst_data()
    {
        QTest::addColumn<bool>("confirm");

        QTest::newRow("confirmed") << true;
        QTest::newRow("cancelled") << false;
    }

    void removeAsksFirst()
    {
        QFETCH(bool, confirm);

        SyncAccounts accounts;
        accounts.setSource(m_source);
        AccountsDialog dialog(&accounts);
        new QAbstractItemModelTester(dialog.accountsView()->model(), QAbstractItemModelTester::FailureReportingMode::QtTest, &dialog);
        QSignalSpy changed(&dialog, &AccountsDialog::accountsChanged);
        QPushButton *remove = button(&dialog, QStringLiteral("removeAccount"));
        QVERIFY(!remove->isEnabled());
        dialog.accountsView()->setCurrentIndex(accountItem(&dialog, QStringLiteral("home"))->index());
        QVERIFY(remove->isEnabled());
        QTest::mouseClick(remove, Qt::LeftButton);
        // The click returns with the question still open; at this point the source must not have
        // heard of the removal.
        auto *box = dialog.findChild<QMessageBox *>(QStringLiteral("removeAccountConfirmation"));
        QVERIFY(box);
        QVERIFY(m_source->removedAccounts.isEmpty());
        QAbstractButton *answer = nullptr;
        const QList<QAbstractButton *> buttons = box->buttons();
        for (QAbstractButton *candidate : buttons) {
            // Picks by role and not by text. With confirm true the destructive button matches;
            // with false each button that is not destructive does, and the last one found is
            // clicked.
            if ((box->buttonRole(candidate) == QMessageBox::DestructiveRole) == confirm) {
                answer = candidate;
            }
        }
        QVERIFY(answer);
        answer->click();

        QCOMPARE(m_source->removedAccounts, confirm ? QStringList{QStringLiteral("home")} : QStringList());
        QCOMPARE(changed.count(), confirm ? 1 : 0);
        // After a confirmed removal the fake no longer lists "home" and the row is gone; after a
        // cancelled one it is still there.
        QCOMPARE(accountItem(&dialog, QStringLiteral("home")) != nullptr, !confirm);
    }

    // A failed sync is said in the dialog and in the window's bar, naming the book (or the
    // account), until it syncs again.
    void syncErrorShowsInDialogAndWindow_data()
    {
        // An empty book stands for a failure of the account as a whole.
        QTest::addColumn<QString>("book");
        QTest::addColumn<QString>("line");

        // The line uses the book's display name, while the signal carries its id.
        QTest::newRow("a book fails") << QStringLiteral("contacts-1a2b") << QStringLiteral("Could not sync Colleagues: HTTP 500 Internal Server Error");
        QTest::newRow("the account fails") << QString() << QStringLiteral("Could not sync work: HTTP 500 Internal Server Error");
    }

    void syncErrorShowsInDialogAndWindow()
    {
        QFETCH(QString, book);
        QFETCH(QString, line);

        const QString work = QStringLiteral("work");
        const QString error = QStringLiteral("HTTP 500 Internal Server Error");
        AccountsDialog *dialog = openAccounts();
        QVERIFY(!m_window->readErrorLabel()->isVisible());
        Q_EMIT m_source->syncStarted(work);
        // The account's failure comes with syncFinished(); a book's comes with bookSynced().
        if (book.isEmpty()) {
            Q_EMIT m_source->syncFinished(work, false, error);
        } else {
            // Before the signal, so that the error is already in books() when the dialog refreshes
            // the row.
            m_source->setBookError(error);
            Q_EMIT m_source->bookSynced(work, book, false, error);
            // Each book as it comes, not only once the whole account is done.
            QCOMPARE(bookCell(dialog, work, 3), error);
            // The account reports success although a book failed; the book's line must survive
            // that.
            Q_EMIT m_source->syncFinished(work, true, QString());
        }

        QCOMPARE(dialog->errorsLabel()->text(), line);
        QVERIFY(dialog->errorsLabel()->isVisible());
        QCOMPARE(m_window->readErrorLabel()->text(), line);
        QVERIFY(m_window->readErrorLabel()->isVisible());
        QVERIFY(button(m_window.get(), QStringLiteral("barAccounts"))->isVisible());
        // The bar offers the button that fits the failure: the accounts, and not the choice of a
        // folder.
        QVERIFY(!button(m_window.get(), QStringLiteral("barChooseFolder"))->isVisible());

        // A second, successful round has to take away the bar, the dialog's line and the error
        // cell, for either kind of failure.
        m_source->setBookError(QString());
        Q_EMIT m_source->syncStarted(work);
        Q_EMIT m_source->bookSynced(work, QStringLiteral("contacts-1a2b"), true, QString());
        Q_EMIT m_source->syncFinished(work, true, QString());
        QVERIFY(!m_window->readErrorLabel()->isVisible());
        QVERIFY(!dialog->errorsLabel()->isVisible());
        QVERIFY(bookCell(dialog, work, 3).isEmpty());
    }

    // The books and accounts whose last sync failed, in an earlier run too, are named from the
    // start; an account whose books failed is said by their lines alone.
    void lastErrorsShowAtStart_data()
    {
        QTest::addColumn<QString>("bookError");
        QTest::addColumn<QString>("accountError");
        QTest::addColumn<QString>("line");

        const QString unauthorized = QStringLiteral("HTTP 401 Unauthorized");
        QTest::newRow("a book failed") << unauthorized << QString() << QStringLiteral("Could not sync Colleagues: HTTP 401 Unauthorized");
        QTest::newRow("the account failed before any book")
            << QString() << QStringLiteral("the user name or password was refused")
            << QStringLiteral("Could not sync work: the user name or password was refused");
        // Both errors are set here, and the account's text only repeats the book's. One line is
        // expected, not two.
        QTest::newRow("the account failed by its book")
            << unauthorized << QStringLiteral("some address books failed to sync: contacts-1a2b: HTTP 401 Unauthorized")
            << QStringLiteral("Could not sync Colleagues: HTTP 401 Unauthorized");
    }

    void lastErrorsShowAtStart()
    {
        QFETCH(QString, bookError);
        QFETCH(QString, accountError);
        QFETCH(QString, line);

        // The errors are put in place while no window exists. No sync signal is emitted
        // afterwards, so the line can only come from what the new window reads from books() and
        // accountState().
        m_window.reset();
        m_source->setBookError(bookError);
        m_source->accountErrors.insert(QStringLiteral("work"), accountError);
        m_window = std::make_unique<PeopleWindow>();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QTRY_VERIFY(m_window->personsModel()->isInitialized());
        QCOMPARE(m_window->readErrorLabel()->text(), line);
        QVERIFY(m_window->readErrorLabel()->isVisible());
    }

    // The status bar follows a sync as it goes, and clears when it is done.
    void progressShowsInStatusBar()
    {
        const QString work = QStringLiteral("work");
        AccountsDialog *dialog = openAccounts();
        QLabel *status = m_window->syncStatusLabel();
        QVERIFY(!status->isVisible());
        Q_EMIT m_source->syncStarted(work);
        // Before the first progress signal there are no numbers to show.
        QCOMPARE(status->text(), QStringLiteral("Syncing work…"));
        QVERIFY(status->isVisible());
        // Done and total go into the text as they come: 120 and 1000 give "120/1000", in the
        // window and in the dialog alike.
        Q_EMIT m_source->syncProgress(work, 120, 1000);
        QCOMPARE(status->text(), QStringLiteral("Syncing work… 120/1000"));
        QCOMPARE(dialog->progressLabel()->text(), QStringLiteral("Syncing work… 120/1000"));
        Q_EMIT m_source->syncFinished(work, true, QString());
        QVERIFY(!status->isVisible());
        QVERIFY(!dialog->progressLabel()->isVisible());
    }

    // A conflict names the person and says the server's card was kept, without blocking.
    void conflictNamesThePerson()
    {
        // The URI is the key of the fake monitor's contact, which gives the name for the message.
        Q_EMIT m_source->conflict(AnnaUri, QStringLiteral("email"));
        auto *box = m_window->findChild<QMessageBox *>(QStringLiteral("conflictMessage"));
        QVERIFY(box);
        QVERIFY(box->isVisible());
        // Not modal, so the window stays usable while the message is open.
        QVERIFY(!box->isModal());
        QCOMPARE(box->text(), QStringLiteral("The server's version of Anna Berg was kept."));
        // A second one joins the first instead of piling up boxes.
        Q_EMIT m_source->conflict(QStringLiteral("carddav://work/contacts-1a2b/nobody.vcf"), QStringLiteral("tel"));
        // The URI just sent belongs to no contact, so the file name at its end stands in for a
        // person's name. Both must be in the one box.
        QCOMPARE(m_window->findChildren<QMessageBox *>(QStringLiteral("conflictMessage")).size(), 1);
        QVERIFY(box->text().contains(QLatin1String("Anna Berg")));
        QVERIFY(box->text().contains(QLatin1String("nobody.vcf")));
    }

    // The plugin itself answers by the names the window uses: its accounts list, and a sync
    // that cannot reach the server is said in the window.
    void realSourceReportsThroughTheWindow()
    {
        // The window goes before recreateDataSource() replaces the source it works on.
        m_window.reset();
        // With the password in the settings no keyring is involved, and the loopback address lets
        // the failure happen without a network.
        const QVariantMap account{{QStringLiteral("name"), QStringLiteral("work")},
                                  {QStringLiteral("url"), QStringLiteral("http://127.0.0.1:1/")},
                                  {QStringLiteral("user"), QStringLiteral("alice")},
                                  {QStringLiteral("password"), QStringLiteral("secret")}};
        // syncOnStart is left alone here: the test asks for no sync and relies on the one that
        // comes with the start.
        Orvel::PersonPluginManager::setDataSourceSettings(QStringLiteral("carddav"),
                                                          {{QStringLiteral("accounts"), QVariantList{account}},
                                                           {QStringLiteral("configFile"), m_dir.filePath(QStringLiteral("none.conf"))},
                                                           {QStringLiteral("cacheFolder"), m_dir.filePath(QStringLiteral("real-cache"))}});
        QString error;
        QVERIFY2(recreateDataSource(QStringLiteral("carddav"), &error), qPrintable(error));
        m_window = std::make_unique<PeopleWindow>();
        m_window->show();
        QVERIFY(m_window->accountsAction()->isEnabled());
        QVERIFY(m_window->syncNowAction()->isEnabled());
        // Only the fixed beginning is compared, since the rest is the error of the failed
        // connection.
        QTRY_VERIFY_WITH_TIMEOUT(m_window->readErrorLabel()->text().startsWith(QLatin1String("Could not sync work: ")), 30000);
        QVERIFY(m_window->readErrorLabel()->isVisible());
        AccountsDialog *dialog = openAccounts();
        QVERIFY(accountItem(dialog, QStringLiteral("work")));
    }

    // The account's row says when it last synced and why its last sync failed, as the plugin
    // keeps them, also in a later run: a refused login fails before any book is found.
    void accountOutcomeShowsInTheDialog_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("reason"); // empty: the sync succeeds

        QTest::newRow("a refused password") << QStringLiteral("wrong") << QStringLiteral("the user name or password was refused");
        QTest::newRow("a good sync") << QStringLiteral("secret") << QString();
    }

    void accountOutcomeShowsInTheDialog()
    {
        QFETCH(QString, password);
        QFETCH(QString, reason);

        // Runs on this machine for the length of the test; the account gets its address from
        // url(), so no port is fixed here.
        OrvelTest::FakeDavServer server;
        QVERIFY(server.start());
        // The account below logs in as the same user, so the password alone decides between the
        // two rows.
        server.setCredentials("u", "secret");
        server.addBook(QStringLiteral("/u/books/a/"), QStringLiteral("Book A"));
        server.putCard(QStringLiteral("/u/books/a/"), QStringLiteral("anna.vcf"),
                       "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:anna\r\nFN:Anna A\r\nEND:VCARD\r\n");
        const QVariantMap account{{QStringLiteral("name"), QStringLiteral("work")},
                                  {QStringLiteral("url"), server.url().toString()},
                                  {QStringLiteral("user"), QStringLiteral("u")},
                                  {QStringLiteral("password"), password}};
        // A folder for each data row, named after its tag. In a shared one the second row would
        // start with the outcome that the first one left.
        const QString cache = m_dir.filePath(QStringLiteral("outcome-cache-") + QString::fromLatin1(QTest::currentDataTag()));
        Orvel::PersonPluginManager::setDataSourceSettings(QStringLiteral("carddav"),
                                                          {{QStringLiteral("accounts"), QVariantList{account}},
                                                           {QStringLiteral("configFile"), m_dir.filePath(QStringLiteral("outcome.conf"))},
                                                           {QStringLiteral("cacheFolder"), cache},
                                                           {QStringLiteral("syncOnStart"), false}});
        // A new source over the same cache, as the next start of People makes it.
        const auto startWindow = [this]() {
            // The old window has to be gone before its source is replaced.
            m_window.reset();
            QString error;
            // A check macro returns without a value, which a lambda returning bool cannot do; the
            // failure goes to the caller as false instead.
            if (!recreateDataSource(QStringLiteral("carddav"), &error)) {
                qWarning("%s", qPrintable(error));
                return false;
            }
            m_window = std::make_unique<PeopleWindow>();
            m_window->show();
            return true;
        };
        QVERIFY(startWindow());
        AccountsDialog *dialog = openAccounts();
        QVERIFY(dialog);
        // Tied to this window's SyncAccounts, so it is set up after startWindow() and not used
        // again once the next window is made.
        QSignalSpy finished(m_window->syncAccounts(), &SyncAccounts::syncFinished);
        dialog->syncNow();
        // With the sync on start turned off, the one asked for just above is the only one that can
        // finish.
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
        // The second argument of the signal says whether the sync succeeded.
        QCOMPARE(finished.first().at(1).toBool(), reason.isEmpty());

        // The first pass looks at the window that synced. The second looks at a new window over a
        // new source, which has not synced and knows the outcome from the cache only.
        for (const char *when : {"after the sync", "in a later run"}) {
            QStandardItem *work = accountItem(dialog, QStringLiteral("work"));
            QVERIFY2(work, when);
            // Fetched anew in each pass, because the model goes with the window at the end of the
            // loop.
            const QModelIndex row = work->index();
            const QString lastSync = row.siblingAtColumn(2).data().toString();
            const QString lastError = row.siblingAtColumn(3).data().toString();
            if (reason.isEmpty()) {
                QVERIFY2(!lastSync.isEmpty(), when);
                QVERIFY2(lastError.isEmpty(), qPrintable(lastError));
            } else {
                // A login that was refused is no sync, so the time stays empty while the error is
                // filled.
                QVERIFY2(lastSync.isEmpty(), qPrintable(lastSync));
                QVERIFY2(lastError.contains(reason), qPrintable(QStringLiteral("%1: \"%2\"").arg(QLatin1String(when), lastError)));
                // The tool tip holds the whole error text, also where the column is too narrow for
                // it.
                QCOMPARE(row.siblingAtColumn(3).data(Qt::ToolTipRole).toString(), lastError);
            }
            // Prepares the next pass; the dialog pointer is invalid after this until the next line
            // sets it.
            QVERIFY(startWindow());
            dialog = openAccounts();
            QVERIFY(dialog);
        }
    }

    // An account added while another one waits for its server: the old source goes mid-sync.
    void accountAddedDuringASync()
    {
        QTcpServer silent; // takes the request and never answers
        // No port is given, so the system picks a free one, which goes into the account's address
        // below.
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        m_window.reset();
        const QVariantMap account{{QStringLiteral("name"), QStringLiteral("work")},
                                  {QStringLiteral("url"), QStringLiteral("http://127.0.0.1:%1/").arg(silent.serverPort())},
                                  {QStringLiteral("user"), QStringLiteral("alice")},
                                  {QStringLiteral("password"), QStringLiteral("secret")}};
        Orvel::PersonPluginManager::setDataSourceSettings(QStringLiteral("carddav"),
                                                          {{QStringLiteral("accounts"), QVariantList{account}},
                                                           {QStringLiteral("configFile"), m_dir.filePath(QStringLiteral("silent.conf"))},
                                                           {QStringLiteral("cacheFolder"), m_dir.filePath(QStringLiteral("silent-cache"))}});
        QString error;
        QVERIFY2(recreateDataSource(QStringLiteral("carddav"), &error), qPrintable(error));
        m_window = std::make_unique<PeopleWindow>();
        m_window->show();
        // Only when the connection has arrived is the sync really under way; adding the account
        // earlier might replace an idle source and test nothing.
        QTRY_VERIFY_WITH_TIMEOUT(silent.hasPendingConnections(), 10000);
        QTRY_VERIFY(m_window->syncStatusLabel()->isVisible());
        // Watches the source that is in the middle of its sync; it becomes null when that source
        // is deleted.
        QPointer<QObject> old = m_window->syncAccounts()->source();

        AccountsDialog *dialog = openAccounts();
        AddAccountDialog *add = dialog->addAccount();
        fill(add, QStringLiteral("accountName"), QStringLiteral("home"));
        fill(add, QStringLiteral("accountUrl"), QStringLiteral("http://127.0.0.1:1/"));
        fill(add, QStringLiteral("accountUser"), QStringLiteral("alice"));
        // A password command avoids the wait for a keyring, so the add goes through on the click.
        add->findChild<QRadioButton *>(QStringLiteral("usePasswordCommand"))->setChecked(true);
        fill(add, QStringLiteral("accountPasswordCommand"), QStringLiteral("echo secret"));
        QTest::mouseClick(okButton(add), Qt::LeftButton);

        // The old source must really go, although its request was never answered.
        QTRY_VERIFY(!old);
        QVERIFY(m_window->syncAccounts()->source());
        // The settings still hold "work", so the new source lists it again.
        QVERIFY(accountItem(dialog, QStringLiteral("work")));
    }

    // A screen reader finds a name for every control of both dialogs.
    void everyControlIsNamed()
    {
        // With an error set, the controls that only appear after a failure are on screen and get
        // checked too.
        m_source->setBookError(QStringLiteral("HTTP 401 Unauthorized"));
        AccountsDialog *dialog = openAccounts();
        Q_EMIT m_source->bookSynced(QStringLiteral("work"), QStringLiteral("contacts-1a2b"), false, QStringLiteral("HTTP 401 Unauthorized"));
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        // The helper returns the elements without a name, so a failed comparison shows which ones
        // they are.
        QCOMPARE(WidgetsTest::unnamedInteractiveElements(dialog), QStringList());
        QCOMPARE(WidgetsTest::unnamedInteractiveElements(m_window.get()), QStringList());
        AddAccountDialog *add = dialog->addAccount();
        QVERIFY(QTest::qWaitForWindowExposed(add));
        QCOMPARE(WidgetsTest::unnamedInteractiveElements(add), QStringList());
    }

private:
    // The window's dialog, its list watched.
    AccountsDialog *openAccounts()
    {
        AccountsDialog *dialog = m_window->showAccounts();
        // Returns null when the window has no CardDAV source. The window gives the same dialog
        // again on later calls, so the tester is added only the first time; it belongs to the
        // dialog and goes with it.
        if (dialog && !dialog->findChild<QAbstractItemModelTester *>()) {
            new QAbstractItemModelTester(dialog->accountsView()->model(), QAbstractItemModelTester::FailureReportingMode::QtTest, dialog);
        }
        return dialog;
    }

    // Shared by all tests of the run and removed at its end. Each test that writes there uses its
    // own file and folder names, so that none reads what another left.
    QTemporaryDir m_dir;
    // Set anew by init(). Once a test has had the source replaced, it takes the current one from
    // syncAccounts()->source() and no longer calls through this pointer.
    FakeCardDavSource *m_source = nullptr;
    // Held so that a test can drop the window, change what it is built on and make a new one.
    std::unique_ptr<PeopleWindow> m_window;
};

// The tests show widgets and send them keys, so they need a full QApplication.
QTEST_MAIN(PeopleAccountsTest)

#include "tst_peopleaccounts.moc"
