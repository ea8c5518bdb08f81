#ifndef ORVEL_EXAMPLE_PEOPLEWINDOW_H
#define ORVEL_EXAMPLE_PEOPLEWINDOW_H

#include <QMainWindow>
#include <QModelIndex>
#include <QMultiHash>
#include <QPair>
#include <QPointer>
#include <QVector>

#include <memory>

class AccessiblePersonsModel;
class AccountsDialog;
class QAction;
class QFrame;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QMessageBox;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QUndoStack;
class SyncAccounts;

namespace Orvel
{
class MergeDialog;
class PersonData;
class PersonContactsView;
class PersonDetailsView;
class PersonsModel;
class PersonsSortFilterProxyModel;
}

// The persons of every address book in a searchable list, sorted by name, with the details of
// the selected one beside it. Merges and separations go through an undo stack.
class PeopleWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit PeopleWindow(QWidget *parent = nullptr);
    ~PeopleWindow() override;

    Orvel::PersonsModel *personsModel() const;
    Orvel::PersonsSortFilterProxyModel *proxyModel() const;
    QListView *personsView() const;
    QLineEdit *filterEdit() const;
    Orvel::PersonDetailsView *detailsView() const;
    Orvel::PersonContactsView *contactsView() const;
    QAction *findDuplicatesAction() const;
    QAction *mergeSelectedAction() const;
    // Settings › Accounts…: enabled only while a CardDAV source is loaded.
    QAction *accountsAction() const;
    // Settings › Sync accounts (F5): enabled while there are accounts to sync.
    QAction *syncNowAction() const;
    // The CardDAV source's accounts as the window follows them.
    SyncAccounts *syncAccounts() const;
    // What the status bar says of the syncs under way.
    QLabel *syncStatusLabel() const;
    QUndoStack *undoStack() const;
    // What the list area says instead of rows: nothing found, nothing to show.
    QLabel *listStateLabel() const;
    // The bar above the list that names the address books that could not be read.
    QLabel *readErrorLabel() const;

    // The context menu of the person at @p index of the list, with the action plugins'
    // actions; the caller owns it.
    QMenu *createContextMenu(const QModelIndex &index);

    // Makes the first listed person whose name contains @p text current; false if none does.
    bool selectPerson(const QString &text);

    // Reads the address books in @p folder from now on, also on the next start.
    bool useFolder(const QString &folder);
    // The folder chosen with "Choose folder…", or an empty string.
    static QString rememberedFolder();

public Q_SLOTS:
    // Opens the merge dialog over every person, not just the listed ones.
    Orvel::MergeDialog *findDuplicates();
    // Asks whether the selected persons are one, and merges them if so.
    QMessageBox *mergeSelected();
    // Lets the user pick the folder of their address book.
    void chooseFolder();
    // Opens the CardDAV accounts dialog, or raises the open one.
    AccountsDialog *showAccounts();
    // Syncs every CardDAV account.
    void syncAccountsNow();

private:
    void createActions();
    QWidget *createReadErrorBar();
    QWidget *createListPane();
    QWidget *createDetailsPane();
    void createMenus();
    void createStatusBar();
    void attachModel();
    void releaseModel();

    QModelIndexList selectedPersons() const;
    void mergePersons(const QStringList &ids, const QStringList &names);
    // Puts the merges done since @p before (PersonManager::allPersons()) on the undo stack;
    // @p names: what the list called each person then.
    void recordMerges(const QMultiHash<QString, QString> &before, const QHash<QString, QString> &names);
    // Makes what @p dialog's "Not the Same Person" records one undo step.
    void connectKeepApart(Orvel::MergeDialog *dialog);
    // Puts "Not the Same Person" on the undo stack: @p pairs were just recorded apart.
    void recordKeepApart(const QVector<QPair<QString, QString>> &pairs);
    void separateContact(const QString &contactUri);
    void onCurrentChanged(const QModelIndex &current);
    void showPerson(const QString &personUri);
    void onUndoIndexChanged(int index);
    void showContextMenu(const QPoint &position);
    void showCurrentContextMenu();
    void focusSearch();
    void focusList();
    void updateStatus();
    void updateListState();
    void updateReadErrors();
    void updateMergeSelected();
    void updateAccountsAction();
    void updateSyncStatus();
    void reloadAccounts();
    void showConflict(const QString &contactUri);

    bool eventFilter(QObject *watched, QEvent *event) override;

    Orvel::PersonsModel *m_model = nullptr;
    Orvel::PersonsSortFilterProxyModel *m_proxy;
    AccessiblePersonsModel *m_listModel;
    QUndoStack *m_undoStack;
    int m_undoIndex = 0;
    QFrame *m_readErrorBar = nullptr;
    QLabel *m_readErrorLabel = nullptr;
    QPushButton *m_barChooseFolder = nullptr;
    QPushButton *m_barAccounts = nullptr;
    QLineEdit *m_filter = nullptr;
    QStackedWidget *m_listStack = nullptr;
    QListView *m_view = nullptr;
    QWidget *m_statePage = nullptr; // shown instead of the list when it is empty
    QLabel *m_listState = nullptr;
    QPushButton *m_stateChooseFolder = nullptr;
    Orvel::PersonDetailsView *m_details = nullptr;
    Orvel::PersonContactsView *m_contacts = nullptr;
    QLabel *m_status = nullptr;
    QToolButton *m_undoButton = nullptr;
    bool m_undoButtonUndoes = true; // else it redoes what was just undone
    QString m_undoMessage; // the status message the button goes with
    QAction *m_findDuplicates = nullptr;
    QAction *m_mergeSelected = nullptr;
    QAction *m_chooseFolder = nullptr;
    QAction *m_accounts = nullptr;
    QAction *m_syncNow = nullptr;
    SyncAccounts *m_syncAccounts = nullptr;
    QPointer<AccountsDialog> m_accountsDialog;
    QLabel *m_syncStatus = nullptr;
    QPointer<QMessageBox> m_conflictBox;
    QStringList m_conflicts; // the persons the open conflict box names
    QAction *m_undo = nullptr;
    QAction *m_redo = nullptr;
    std::unique_ptr<Orvel::PersonData> m_person;
};

#endif
