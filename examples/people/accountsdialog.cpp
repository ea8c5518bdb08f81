/*
 * Builds two CardDAV dialogs: a form for a new account, and a list of accounts with their address
 * books that can add, remove and sync them or set a password. The list dialog holds no account
 * data of its own: it asks SyncAccounts, and rebuilds its table when that object signals a change.
 * The form never saves or closes itself on Add; it emits submitted(), and the list dialog saves
 * the account, then either closes the form or has it show a refusal. Keyring results come back
 * later through passwordSaved(), and are matched by the account name noted in m_addingName or
 * m_passwordFor just before the request.
 */
#include "accountsdialog.h"

#include "syncaccounts.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QStandardItemModel>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include <utility>

namespace
{
// The order here must match the header labels and the cell lists that createAccountRow() and
// createBookRow() return; ColumnCount comes last so that it equals the number of columns.
enum Column { NameColumn, CardsColumn, LastSyncColumn, ErrorColumn, ColumnCount };

// Holds the account name on the name cell of account rows and book rows alike, so that a selected
// book also leads to its account. The other cells of a row don't carry it.
const int AccountRole = Qt::UserRole + 1;

// The label starts hidden and without a parent: the layout it is added to gives it one, and
// showText() reveals it once there is something to say.
QLabel *createMessageLabel(const QString &objectName)
{
    auto *label = new QLabel;
    label->setObjectName(objectName);
    // Server answers and account names are never markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->hide();
    return label;
}

// An empty text hides the label, so the layout gives its room back. Callers clear a message by
// passing an empty string.
void showText(QLabel *label, const QString &text)
{
    label->setText(text);
    label->setVisible(!text.isEmpty());
}

// A screen reader reads an empty cell as nothing at all: it gets @p spoken instead.
QStandardItem *createCell(const QString &text, const QString &spoken = QString())
{
    auto *cell = new QStandardItem(text);
    cell->setEditable(false);
    // Cells with text keep no accessible text of their own, so the display text is what gets read;
    // the spoken text stands in for an empty cell only.
    if (text.isEmpty()) {
        cell->setData(spoken, Qt::AccessibleTextRole);
    }
    return cell;
}

// An invalid date means there is no sync to show and gives an empty string, which createCell()
// then pairs with its spoken text. A valid one is converted to local time first.
QString lastSyncText(const QDateTime &lastSync)
{
    return lastSync.isValid() ? QLocale().toString(lastSync.toLocalTime(), QLocale::ShortFormat) : QString();
}
}

// The widgets are created without parents; setting the layout on the dialog makes it their owner.
// Both radio buttons thereby share one parent, which is what makes them exclude each other.
AddAccountDialog::AddAccountDialog(QWidget *parent)
    : QDialog(parent)
    , m_name(new QLineEdit)
    , m_url(new QLineEdit)
    , m_user(new QLineEdit)
    , m_useKeyring(new QRadioButton(tr("Store the password in the &keyring")))
    , m_password(new QLineEdit)
    , m_useCommand(new QRadioButton(tr("Run a &command that prints the password")))
    , m_command(new QLineEdit)
    , m_message(createMessageLabel(QStringLiteral("addAccountMessage")))
    , m_buttons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel))
{
    setObjectName(QStringLiteral("addAccountDialog"));
    setWindowTitle(tr("Add a CardDAV account"));

    m_name->setObjectName(QStringLiteral("accountName"));
    m_name->setAccessibleName(tr("Account name"));
    m_name->setAccessibleDescription(tr("Letters, digits, dots, hyphens and underscores; it names the account's cache"));
    // The name becomes a folder name and part of contact URIs.
    m_name->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[A-Za-z0-9_.-]+")), m_name));
    m_url->setObjectName(QStringLiteral("accountUrl"));
    m_url->setAccessibleName(tr("Server URL"));
    m_url->setAccessibleDescription(tr("The server, your principal or an address book; the rest is found from it"));
    m_url->setPlaceholderText(tr("https://dav.example.com/"));
    m_user->setObjectName(QStringLiteral("accountUser"));
    m_user->setAccessibleName(tr("User name"));
    m_useKeyring->setObjectName(QStringLiteral("useKeyring"));
    // The toggled() connections are made further down, so this change reaches no slot. The state
    // of the fields that depends on it is therefore set by hand: the command field is disabled
    // below, the password field is enabled by default.
    m_useKeyring->setChecked(true);
    m_password->setObjectName(QStringLiteral("accountPassword"));
    m_password->setAccessibleName(tr("Password"));
    m_password->setEchoMode(QLineEdit::Password);
    m_useCommand->setObjectName(QStringLiteral("usePasswordCommand"));
    m_command->setObjectName(QStringLiteral("accountPasswordCommand"));
    m_command->setAccessibleName(tr("Password command"));
    m_command->setAccessibleDescription(tr("Run with /bin/sh; the first line it prints is the password"));
    m_command->setPlaceholderText(tr("pass show dav/work"));
    m_command->setEnabled(false);
    m_buttons->button(QDialogButtonBox::Ok)->setText(tr("&Add"));

    auto *form = new QFormLayout;
    form->addRow(tr("&Name:"), m_name);
    form->addRow(tr("&URL:"), m_url);
    form->addRow(tr("U&ser:"), m_user);
    form->addRow(m_useKeyring);
    form->addRow(tr("&Password:"), m_password);
    form->addRow(m_useCommand);
    form->addRow(tr("C&ommand:"), m_command);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_message);
    layout->addWidget(m_buttons);

    // Each choice switches its own field on and off. The text of the disabled field is kept, so
    // changing back and forth loses nothing typed.
    connect(m_useKeyring, &QRadioButton::toggled, m_password, &QWidget::setEnabled);
    connect(m_useCommand, &QRadioButton::toggled, m_command, &QWidget::setEnabled);
    for (QLineEdit *field : {m_name, m_url, m_user, m_password, m_command}) {
        connect(field, &QLineEdit::textChanged, this, &AddAccountDialog::updateAddButton);
    }
    // One button is enough here: the two exclude each other, so picking either one toggles the
    // keyring button too, and usesKeyring() reads just that button.
    connect(m_useKeyring, &QRadioButton::toggled, this, &AddAccountDialog::updateAddButton);
    // Leads to this class's accept(), which leaves the dialog open, while Cancel goes straight to
    // QDialog::reject() and closes it.
    connect(m_buttons, &QDialogButtonBox::accepted, this, &AddAccountDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // No field has changed yet, so no signal has run the check; with the fields empty, this call
    // disables Add from the start.
    updateAddButton();
}

AddAccountDialog::~AddAccountDialog() = default;

// The map holds either "keyring" or "password-command", never both. The password itself is left
// out, and has to be fetched with password() and stored separately. The URL is trimmed just as
// updateAddButton() trims it, so the text that was checked is the text that is saved.
QVariantMap AddAccountDialog::account() const
{
    QVariantMap account{{QStringLiteral("name"), m_name->text()},
                        {QStringLiteral("url"), m_url->text().trimmed()},
                        {QStringLiteral("user"), m_user->text()}};
    if (usesKeyring()) {
        account.insert(QStringLiteral("keyring"), true);
    } else {
        account.insert(QStringLiteral("password-command"), m_command->text());
    }
    return account;
}

// Empty when the command is chosen, even if the disabled password field still holds text from
// before.
QString AddAccountDialog::password() const
{
    return usesKeyring() ? m_password->text() : QString();
}

bool AddAccountDialog::usesKeyring() const
{
    return m_useKeyring->isChecked();
}

// The dialog stays open with its input, and Add is worked out again from the fields, since
// setBusy() may have disabled it. The user can correct the entry and submit again.
void AddAccountDialog::refuse(const QString &error)
{
    showText(m_message, error);
    updateAddButton();
}

void AddAccountDialog::setBusy(const QString &what)
{
    showText(m_message, what);
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(false);
}

// Replaces QDialog::accept() without calling it, so that Add doesn't close the dialog before the
// account is saved; the receiver of submitted() closes it with done(). The test of the button
// keeps an incomplete form from being submitted when accept() is reached by another way than a
// click.
void AddAccountDialog::accept()
{
    if (m_buttons->button(QDialogButtonBox::Ok)->isEnabled()) {
        Q_EMIT submitted();
    }
}

void AddAccountDialog::updateAddButton()
{
    // Blanks around a pasted address are forgiven. A bare host name fails because it has no http
    // or https scheme, and a scheme alone fails because its host is empty.
    const QUrl url(m_url->text().trimmed(), QUrl::StrictMode);
    const bool webUrl = url.isValid() && !url.host().isEmpty()
        && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
    // A password counts as given even if it consists of blanks, since blanks may be part of it; a
    // command made of blanks alone does not.
    const bool secret = usesKeyring() ? !m_password->text().isEmpty() : !m_command->text().trimmed().isEmpty();
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(!m_name->text().isEmpty() && webUrl && !m_user->text().isEmpty() && secret);
}

// The order matters in two places: the view needs its model before its selection model is
// connected, and the first refresh() needs the model, the view and the buttons in place.
AccountsDialog::AccountsDialog(SyncAccounts *accounts, QWidget *parent)
    : QDialog(parent)
    , m_accounts(accounts)
    , m_model(new QStandardItemModel(0, ColumnCount, this))
    , m_view(new QTreeView)
    , m_add(new QPushButton(tr("&Add…")))
    , m_remove(new QPushButton(tr("&Remove")))
    , m_sync(new QPushButton(tr("&Sync now")))
    , m_setPassword(new QPushButton(tr("Set &password…")))
    , m_progress(createMessageLabel(QStringLiteral("accountsProgress")))
    , m_errors(createMessageLabel(QStringLiteral("accountsErrors")))
    , m_notice(createMessageLabel(QStringLiteral("accountsNotice")))
{
    setObjectName(QStringLiteral("accountsDialog"));
    setWindowTitle(tr("CardDAV accounts"));

    m_view->setObjectName(QStringLiteral("accountsView"));
    m_view->setAccessibleName(tr("Accounts and their address books"));
    m_model->setHorizontalHeaderLabels({tr("Account or address book"), tr("Cards"), tr("Last sync"), tr("Last error")});
    m_view->setModel(m_model);
    // The error column is left out because it is the last section, which stretches over the
    // remaining width.
    for (int column : {NameColumn, CardsColumn, LastSyncColumn}) {
        m_view->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    m_view->header()->setStretchLastSection(true);
    m_view->setRootIsDecorated(true);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);

    m_add->setObjectName(QStringLiteral("addAccount"));
    m_add->setAccessibleDescription(tr("Add a CardDAV server's account"));
    m_remove->setObjectName(QStringLiteral("removeAccount"));
    m_remove->setAccessibleDescription(tr("Remove the selected account and its cached contacts"));
    m_sync->setObjectName(QStringLiteral("syncNow"));
    m_sync->setAccessibleDescription(tr("Sync the selected account, or every account when none is selected"));
    m_setPassword->setObjectName(QStringLiteral("setPassword"));
    m_setPassword->setAccessibleDescription(tr("Store a new password in the keyring for the selected account, after it changed on the server"));
    m_progress->setAccessibleName(tr("Sync progress"));
    m_errors->setAccessibleName(tr("Sync errors"));
    m_notice->setAccessibleName(tr("Message"));

    auto *buttons = new QVBoxLayout;
    buttons->addWidget(m_add);
    buttons->addWidget(m_remove);
    buttons->addWidget(m_sync);
    buttons->addWidget(m_setPassword);
    buttons->addStretch();
    auto *body = new QHBoxLayout;
    body->addWidget(m_view, 1);
    body->addLayout(buttons);
    auto *close = new QDialogButtonBox(QDialogButtonBox::Close);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(body, 1);
    layout->addWidget(m_progress);
    layout->addWidget(m_errors);
    layout->addWidget(m_notice);
    layout->addWidget(close);

    connect(close, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_add, &QPushButton::clicked, this, &AccountsDialog::addAccount);
    connect(m_remove, &QPushButton::clicked, this, &AccountsDialog::removeSelectedAccount);
    connect(m_sync, &QPushButton::clicked, this, &AccountsDialog::syncNow);
    connect(m_setPassword, &QPushButton::clicked, this, &AccountsDialog::askForPassword);
    // setModel() gives the view a new selection model, so this connection has to come after it,
    // and would have to be made again if the view ever got another model.
    connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this, &AccountsDialog::updateButtons);
    connect(m_accounts, &SyncAccounts::sourceChanged, this, &AccountsDialog::refresh);
    connect(m_accounts, &SyncAccounts::bookSynced, this, &AccountsDialog::refresh);
    connect(m_accounts, &SyncAccounts::syncFinished, this, &AccountsDialog::refresh);
    connect(m_accounts, &SyncAccounts::progressChanged, this, &AccountsDialog::updateProgress);
    connect(m_accounts, &SyncAccounts::errorsChanged, this, &AccountsDialog::updateErrors);
    connect(m_accounts, &SyncAccounts::passwordSaved, this, &AccountsDialog::onPasswordSaved);

    // The signals report changes only, so what SyncAccounts already knows when the dialog opens
    // has to be fetched once here.
    refresh();
    updateProgress();
    updateErrors();
    m_view->setFocus(Qt::OtherFocusReason);
    resize(720, 380);
}

AccountsDialog::~AccountsDialog() = default;

QTreeView *AccountsDialog::accountsView() const
{
    return m_view;
}

QStandardItemModel *AccountsDialog::accountsModel() const
{
    return m_model;
}

QLabel *AccountsDialog::noticeLabel() const
{
    return m_notice;
}

QLabel *AccountsDialog::errorsLabel() const
{
    return m_errors;
}

QLabel *AccountsDialog::progressLabel() const
{
    return m_progress;
}

// Returns at once with the dialog open, not after the user has finished. The dialog deletes itself
// on closing, so a caller may use the returned pointer only until then.
AddAccountDialog *AccountsDialog::addAccount()
{
    auto *dialog = new AddAccountDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // This can run several times for one dialog: after a refusal it stays open and the user may
    // submit again.
    connect(dialog, &AddAccountDialog::submitted, this, [this, dialog]() {
        submitAccount(dialog);
    });
    dialog->open();
    return dialog;
}

// Each way out either refuses, which keeps the form open, or ends in accountsChanged(). With a
// command that signal comes at once; with the keyring it waits for onPasswordSaved().
void AccountsDialog::submitAccount(AddAccountDialog *dialog)
{
    const QVariantMap account = dialog->account();
    const QString name = account.value(QStringLiteral("name")).toString();
    // Checked before saving, so that adding an account under a name already taken never reaches
    // saveAccount().
    if (m_accounts->accounts().contains(name)) {
        dialog->refuse(tr("There is an account %1 already: choose another name.").arg(name));
        return;
    }
    if (!m_accounts->saveAccount(account)) {
        dialog->refuse(tr("Could not save the account %1: its name may hold only letters, digits, dots, hyphens and underscores, "
                          "and its URL must be an http or https address.")
                           .arg(name));
        return;
    }
    // A password command is already part of the saved account, so there is nothing more to store
    // or wait for.
    if (!dialog->usesKeyring()) {
        dialog->done(QDialog::Accepted);
        showNotice(tr("Added the account %1.").arg(name));
        Q_EMIT accountsChanged();
        return;
    }
    // The source is made anew only once the keyring has the password it will ask for.
    m_adding = dialog;
    // onPasswordSaved() recognizes the answer by this name, so it must be set before
    // savePassword() is called.
    m_addingName = name;
    dialog->setBusy(tr("Storing the password in the keyring…"));
    m_accounts->savePassword(name, dialog->password());
}

// Both password flows end here. A name that matches m_passwordFor belongs to a changed password,
// one that matches m_addingName to a new account, and an answer for neither is ignored.
void AccountsDialog::onPasswordSaved(const QString &account, bool success, const QString &error)
{
    if (account == m_passwordFor) {
        onNewPasswordSaved(success, error);
        return;
    }
    if (account != m_addingName) {
        return;
    }
    m_addingName.clear();
    if (m_adding) {
        m_adding->done(QDialog::Accepted);
    }
    // The account was saved before its password was sent to the keyring, so it exists in both
    // cases. That is why a keyring failure still closes the form, says "Added" with the reason,
    // and emits accountsChanged().
    showNotice(success ? tr("Added the account %1.").arg(account)
                       : tr("Added the account %1, but the keyring did not take its password: %2").arg(account, error));
    Q_EMIT accountsChanged();
}

// Returns null when nothing is selected. Otherwise the dialog is open but unanswered on return,
// and deletes itself when it closes.
QInputDialog *AccountsDialog::askForPassword()
{
    const QString account = selectedAccount();
    if (account.isEmpty()) {
        return nullptr;
    }
    auto *dialog = new QInputDialog(this);
    dialog->setObjectName(QStringLiteral("passwordDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(tr("Set password"));
    dialog->setLabelText(tr("The new password of %1, for the keyring:").arg(account));
    dialog->setTextEchoMode(QLineEdit::Password);
    // The account is captured by value when the dialog opens, so a refresh or a new selection in
    // the meantime can't send the password to another account. Cancelling doesn't emit this
    // signal, so nothing is stored then.
    connect(dialog, &QInputDialog::textValueSelected, this, [this, account](const QString &password) {
        m_passwordFor = account;
        showNotice(tr("Storing the password in the keyring…"));
        m_accounts->savePassword(account, password);
    });
    dialog->open();
    return dialog;
}

// A new password is tried at once: that is what the user set it for.
void AccountsDialog::onNewPasswordSaved(bool success, const QString &error)
{
    // Takes the name and clears the field in one step, so that a later answer for the same account
    // isn't mistaken for this one. The failure path needs the clearing as well.
    const QString account = std::exchange(m_passwordFor, QString());
    if (!success) {
        showNotice(tr("The keyring did not take the password of %1: %2").arg(account, error));
        return;
    }
    showNotice(tr("Stored the new password of %1.").arg(account));
    m_accounts->synchronize(account);
}

void AccountsDialog::removeSelectedAccount()
{
    const QString account = selectedAccount();
    if (account.isEmpty()) {
        return;
    }
    auto *box = new QMessageBox(QMessageBox::Question, tr("Remove account"), tr("Remove the account %1?").arg(account), QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("removeAccountConfirmation"));
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(tr("Its cached contacts go with it; the server keeps its address books."));
    QPushButton *remove = box->addButton(tr("Remove"), QMessageBox::DestructiveRole);
    box->addButton(QMessageBox::Cancel);
    // Enter picks Cancel, so removing an account takes a deliberate choice.
    box->setDefaultButton(QMessageBox::Cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The slot runs for either button, hence the comparison with the one that removes. The account
    // is the one named in the question, whatever is selected by the time it is answered.
    connect(box, &QMessageBox::buttonClicked, this, [this, remove, account](QAbstractButton *clicked) {
        if (clicked == remove) {
            removeAccount(account);
        }
    });
    box->open();
}

// Does the removal without asking; removeSelectedAccount() asks first. On failure the table stays
// as it is and accountsChanged() is not emitted.
void AccountsDialog::removeAccount(const QString &account)
{
    if (!m_accounts->removeAccount(account)) {
        showNotice(tr("Could not remove the account %1.").arg(account));
        return;
    }
    showNotice(tr("Removed the account %1.").arg(account));
    refresh();
    Q_EMIT accountsChanged();
}

// With no selection the empty name is passed on, which stands for every account. A refusal then
// means that there are no accounts, while with a name it means that this account is unknown.
void AccountsDialog::syncNow()
{
    const QString account = selectedAccount();
    if (!m_accounts->synchronize(account)) {
        showNotice(account.isEmpty() ? tr("There is no account to sync.") : tr("Could not sync %1: there is no such account.").arg(account));
        return;
    }
    // Clears the message of an earlier action; progress and errors of the sync have labels of
    // their own.
    showNotice(QString());
}

// Asks for the name column because that cell carries AccountRole. For a selected address book this
// gives the account it belongs to, and with no selection an empty string.
QString AccountsDialog::selectedAccount() const
{
    const QModelIndexList selected = m_view->selectionModel()->selectedRows(NameColumn);
    return selected.isEmpty() ? QString() : selected.first().data(AccountRole).toString();
}

void AccountsDialog::showNotice(const QString &text)
{
    showText(m_notice, text);
}

// Rebuilds the whole table instead of updating rows, so pointers to items and indexes taken before
// a call are no longer valid after it.
void AccountsDialog::refresh()
{
    // Must be read before the rows are removed, since the selection goes with them.
    const QString selected = selectedAccount();
    const QVariantList books = m_accounts->books();
    m_model->setRowCount(0);
    const QStringList accounts = m_accounts->accounts();
    for (const QString &account : accounts) {
        m_model->appendRow(createAccountRow(account, books));
    }
    // The new rows start out collapsed, which would hide the address books after each refresh.
    m_view->expandAll();
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QModelIndex index = m_model->index(row, NameColumn);
        // Only top-level rows are compared, so a selected address book comes back as a selection
        // of its account. If the account is gone, nothing is selected again.
        if (index.data(AccountRole).toString() == selected) {
            m_view->setCurrentIndex(index);
        }
    }
    // Called explicitly because the number of rows, which decides on the sync button, can change
    // without any change of the selection.
    updateButtons();
}

// Picks the account's books out of the full list, adds them as child rows and sums their cards:
// books of 120 and 30 cards show 150 on the account. The cells have no owner until the caller
// appends the returned row to the model.
QList<QStandardItem *> AccountsDialog::createAccountRow(const QString &account, const QVariantList &books) const
{
    QStandardItem *accountItem = createCell(account);
    accountItem->setData(account, AccountRole);
    int cards = 0;
    for (const QVariant &entry : books) {
        const QVariantMap book = entry.toMap();
        if (book.value(QStringLiteral("account")).toString() == account) {
            accountItem->appendRow(createBookRow(account, book));
            cards += book.value(QStringLiteral("cards")).toInt();
        }
    }
    // Tells an account without books, whose card cell stays blank, from one whose books are empty,
    // which shows 0.
    const bool hasBooks = accountItem->rowCount() > 0;
    // The account's own outcome: a sync can fail before any book is found (refused login,
    // server gone), and that is only kept on the account.
    const QVariantMap state = m_accounts->accountState(account);
    const QString error = state.value(QStringLiteral("lastError")).toString();
    QStandardItem *errorCell = createCell(error, tr("No error"));
    // The tooltip gives the full text when the column cuts it off.
    errorCell->setToolTip(error);
    return {accountItem, createCell(hasBooks ? QString::number(cards) : QString(), tr("No address book yet")),
            createCell(lastSyncText(state.value(QStringLiteral("lastSync")).toDateTime()), tr("Never synced")), errorCell};
}

// An address book without a display name is listed under its "book" value instead.
QList<QStandardItem *> AccountsDialog::createBookRow(const QString &account, const QVariantMap &book) const
{
    const QString displayName = book.value(QStringLiteral("displayName")).toString();
    QStandardItem *name = createCell(displayName.isEmpty() ? book.value(QStringLiteral("book")).toString() : displayName);
    // The account's name, not the book's: removing, syncing and setting a password work on whole
    // accounts.
    name->setData(account, AccountRole);
    name->setToolTip(book.value(QStringLiteral("url")).toString());
    const QString error = book.value(QStringLiteral("lastError")).toString();
    QStandardItem *errorCell = createCell(error, tr("No error"));
    // A server's reason is often longer than the column.
    errorCell->setToolTip(error);
    return {name, createCell(QString::number(book.value(QStringLiteral("cards")).toInt())),
            createCell(lastSyncText(book.value(QStringLiteral("lastSync")).toDateTime()), tr("Never synced")), errorCell};
}

// Removing and setting a password need a selected account. Syncing needs only some account in the
// table, because no selection means all of them.
void AccountsDialog::updateButtons()
{
    m_remove->setEnabled(!selectedAccount().isEmpty());
    m_setPassword->setEnabled(!selectedAccount().isEmpty());
    m_sync->setEnabled(m_model->rowCount() > 0);
}

void AccountsDialog::updateProgress()
{
    showText(m_progress, m_accounts->progressText());
}

// One error a line; with no errors the joined text is empty and showText() hides the label.
void AccountsDialog::updateErrors()
{
    showText(m_errors, m_accounts->errors().join(QLatin1Char('\n')));
}
