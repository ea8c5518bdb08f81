#ifndef ORVEL_EXAMPLE_ACCOUNTSDIALOG_H
#define ORVEL_EXAMPLE_ACCOUNTSDIALOG_H

#include <QDialog>
#include <QPointer>
#include <QVariantMap>

class QDialogButtonBox;
class QInputDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStandardItem;
class QStandardItemModel;
class QTreeView;
class SyncAccounts;

// What a new CardDAV account needs: a name, the server's URL, the user, and the password
// either for the keyring or as a command that prints it. Stays open until the caller is done
// with what was entered (finish()), so that a refusal is shown beside the fields.
class AddAccountDialog : public QDialog
{
    Q_OBJECT
public:
    explicit AddAccountDialog(QWidget *parent = nullptr);
    ~AddAccountDialog() override;

    // "name", "url", "user", and "keyring" (true) or "password-command".
    QVariantMap account() const;
    QString password() const;
    bool usesKeyring() const;

    // Shows @p error and lets the user go on editing.
    void refuse(const QString &error);
    // Says the entry is being dealt with, and keeps it from being sent twice.
    void setBusy(const QString &what);

    void accept() override;

Q_SIGNALS:
    // Add was chosen on complete fields; the dialog stays open.
    void submitted();

private:
    void updateAddButton();

    QLineEdit *m_name;
    QLineEdit *m_url;
    QLineEdit *m_user;
    QRadioButton *m_useKeyring;
    QLineEdit *m_password;
    QRadioButton *m_useCommand;
    QLineEdit *m_command;
    QLabel *m_message;
    QDialogButtonBox *m_buttons;
};

// The CardDAV accounts with their address books, last sync and last error: add, remove and
// sync them. Everything goes through the source's signals, so nothing here waits for a server.
class AccountsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit AccountsDialog(SyncAccounts *accounts, QWidget *parent = nullptr);
    ~AccountsDialog() override;

    QTreeView *accountsView() const;
    // One row per account, with a child row per address book.
    QStandardItemModel *accountsModel() const;
    // The outcome of the user's last step (added, removed, could not...).
    QLabel *noticeLabel() const;
    // The books and accounts whose last sync failed, and why.
    QLabel *errorsLabel() const;
    QLabel *progressLabel() const;

public Q_SLOTS:
    AddAccountDialog *addAccount();
    // Asks first: the account's cached contacts go with it.
    void removeSelectedAccount();
    // The selected account, or every account when none is selected.
    void syncNow();
    // Asks for the selected account's new password, for the keyring, and syncs with it.
    QInputDialog *askForPassword();

Q_SIGNALS:
    // An account was added or removed: the source reads its accounts only when it is created.
    void accountsChanged();

private:
    void refresh();
    QList<QStandardItem *> createAccountRow(const QString &account, const QVariantList &books) const;
    QList<QStandardItem *> createBookRow(const QString &account, const QVariantMap &book) const;
    void updateButtons();
    void updateProgress();
    void updateErrors();
    void submitAccount(AddAccountDialog *dialog);
    void onPasswordSaved(const QString &account, bool success, const QString &error);
    void onNewPasswordSaved(bool success, const QString &error);
    void removeAccount(const QString &account);
    QString selectedAccount() const;
    void showNotice(const QString &text);

    SyncAccounts *m_accounts;
    QStandardItemModel *m_model;
    QTreeView *m_view;
    QPushButton *m_add;
    QPushButton *m_remove;
    QPushButton *m_sync;
    QPushButton *m_setPassword;
    QLabel *m_progress;
    QLabel *m_errors;
    QLabel *m_notice;
    QPointer<AddAccountDialog> m_adding; // waiting for the keyring
    QString m_addingName;
    QString m_passwordFor; // a new password on its way to the keyring
};

#endif
