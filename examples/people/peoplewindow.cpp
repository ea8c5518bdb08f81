#include "peoplewindow.h"

#include "accessiblepersonsmodel.h"
#include "accountsdialog.h"
#include "personcommands.h"
#include "startup.h"
#include "syncaccounts.h"

#include <Orvel/abstractcontact.h>
#include <Orvel/actions.h>
#include <Orvel/basepersonsdatasource.h>
#include <Orvel/contactmonitor.h>
#include <Orvel/mergedialog.h>
#include <Orvel/personavatardelegate.h>
#include <Orvel/personcontactsview.h>
#include <Orvel/persondata.h>
#include <Orvel/persondetailsview.h>
#include <Orvel/personsmodel.h>
#include <Orvel/personmanager.h>
#include <Orvel/personpluginmanager.h>
#include <Orvel/personssortfilterproxymodel.h>

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QToolBar>
#include <QTimer>
#include <QToolButton>
#include <QUndoStack>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <utility>

namespace
{
const QString FolderKey = QStringLiteral("addressBookFolder");
const QString CardDavSourceId = QStringLiteral("carddav");
// Long enough to reach for Undo, short enough not to stand for the current state.
constexpr int MessageTimeout = 15000;

// What the list and the details call @p id (a person or a contact): the library's name for
// it, never one the window makes up from the cards.
QString personName(const QString &id)
{
    const QString name = Orvel::PersonData(id).name();
    return name.isEmpty() ? id : name;
}

// What the contact's own card calls it. A PersonData made from the URI of a contact that
// belongs to a merged person stands for that person, and has the person's name.
QString contactName(const QString &contactUri)
{
    Orvel::BasePersonsDataSource *source = Orvel::PersonPluginManager::dataSource(QUrl(contactUri).scheme());
    const QSharedPointer<Orvel::ContactMonitor> monitor = source ? source->contactMonitor(contactUri) : nullptr;
    const QString name = monitor && monitor->contact() ? monitor->contact()->customProperty(Orvel::AbstractContact::NameProperty).toString() : QString();
    return name.isEmpty() ? personName(contactUri) : name;
}

// Text and description are copied from the action once, but a click triggers the action itself, so
// both such buttons end up in chooseFolder(). The button has no parent here: the layout it is
// added to gives it one.
QPushButton *createChooseFolderButton(QAction *chooseFolder)
{
    auto *button = new QPushButton(chooseFolder->text());
    button->setAccessibleDescription(chooseFolder->toolTip());
    QObject::connect(button, &QPushButton::clicked, chooseFolder, &QAction::trigger);
    return button;
}
}

PeopleWindow::PeopleWindow(QWidget *parent)
    : QMainWindow(parent)
    , m_proxy(new Orvel::PersonsSortFilterProxyModel(this))
    , m_listModel(new AccessiblePersonsModel(this))
    , m_undoStack(new QUndoStack(this))
{
    setWindowTitle(tr("People"));

    m_proxy->setSortCaseSensitivity(Qt::CaseInsensitive);
    m_proxy->setSortLocaleAware(true);
    m_listModel->setSourceModel(m_proxy);
    m_syncAccounts = new SyncAccounts(this);

    createActions();
    auto *splitter = new QSplitter;
    splitter->addWidget(createListPane());
    splitter->addWidget(createDetailsPane());
    splitter->setStretchFactor(0, 2);
    splitter->setStretchFactor(1, 3);
    auto *central = new QWidget;
    auto *centralLayout = new QVBoxLayout(central);
    centralLayout->addWidget(createReadErrorBar());
    centralLayout->addWidget(splitter, 1);
    setCentralWidget(central);
    createMenus();
    createStatusBar();

    connect(m_filter, &QLineEdit::textChanged, m_proxy, &Orvel::PersonsSortFilterProxyModel::setSearchText);
    // Typing on while nothing matches changes no rows, only what the list area quotes.
    connect(m_proxy, &Orvel::PersonsSortFilterProxyModel::searchTextChanged, this, &PeopleWindow::updateListState);
    connect(m_view->selectionModel(), &QItemSelectionModel::currentChanged, this, &PeopleWindow::onCurrentChanged);
    connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this, &PeopleWindow::updateMergeSelected);
    connect(m_view, &QWidget::customContextMenuRequested, this, &PeopleWindow::showContextMenu);
    connect(m_undoStack, &QUndoStack::indexChanged, this, &PeopleWindow::onUndoIndexChanged);
    connect(m_syncAccounts, &SyncAccounts::progressChanged, this, &PeopleWindow::updateSyncStatus);
    connect(m_syncAccounts, &SyncAccounts::errorsChanged, this, &PeopleWindow::updateReadErrors);
    connect(m_syncAccounts, &SyncAccounts::conflict, this, &PeopleWindow::showConflict);
    for (auto update : {&PeopleWindow::updateStatus, &PeopleWindow::updateListState}) {
        connect(m_proxy, &QAbstractItemModel::rowsInserted, this, update);
        connect(m_proxy, &QAbstractItemModel::rowsRemoved, this, update);
        connect(m_proxy, &QAbstractItemModel::modelReset, this, update);
        connect(m_proxy, &QAbstractItemModel::layoutChanged, this, update);
    }
    // A merge or an unmerge changes the current row's person without moving the selection.
    connect(m_proxy, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
        const QModelIndex current = m_view->currentIndex();
        if (current.isValid() && current.parent() == m_listModel->mapFromSource(topLeft.parent()) && current.row() >= topLeft.row()
            && current.row() <= bottomRight.row()) {
            showPerson(current.data(Orvel::PersonsModel::PersonUriRole).toString());
        }
    });

    attachModel();
    updateMergeSelected();
    resize(860, 540);
    // The list, not the search field: there Ctrl+Z and the arrows act on persons at once, and
    // Ctrl+F or typing after Tab reaches the search.
    m_view->setFocus(Qt::OtherFocusReason);
}

PeopleWindow::~PeopleWindow()
{
    // The undo stack is a child and would die after the members: clearing its steps then
    // signals indexChanged() into a window whose strings and person are gone. It goes first,
    // while everything it signals into is still whole; so do the models' connections.
    disconnect(m_undoStack, nullptr, this, nullptr);
    delete m_undoStack;
    m_undoStack = nullptr;
    disconnect(m_proxy, nullptr, this, nullptr);
    if (m_model) {
        disconnect(m_model, nullptr, this, nullptr);
    }
    // The views keep a pointer to the person until it is gone.
    m_details->setPerson(nullptr);
    m_contacts->setPerson(nullptr);
}

void PeopleWindow::createActions()
{
    m_findDuplicates = new QAction(QIcon::fromTheme(QStringLiteral("edit-find")), tr("Find duplicates…"), this);
    m_findDuplicates->setToolTip(tr("Review the persons that look like duplicates and merge them"));
    m_findDuplicates->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    connect(m_findDuplicates, &QAction::triggered, this, &PeopleWindow::findDuplicates);

    m_mergeSelected = new QAction(QIcon::fromTheme(QStringLiteral("merge")), tr("Merge selected…"), this);
    m_mergeSelected->setToolTip(tr("Merge the selected persons into one person"));
    m_mergeSelected->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    connect(m_mergeSelected, &QAction::triggered, this, &PeopleWindow::mergeSelected);

    m_chooseFolder = new QAction(QIcon::fromTheme(QStringLiteral("folder-open")), tr("Choose folder…"), this);
    m_chooseFolder->setToolTip(tr("Choose the folder of vCard files to read your contacts from"));
    connect(m_chooseFolder, &QAction::triggered, this, &PeopleWindow::chooseFolder);

    m_accounts = new QAction(QIcon::fromTheme(QStringLiteral("preferences-system-network")), tr("Accounts…"), this);
    m_accounts->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A));
    connect(m_accounts, &QAction::triggered, this, &PeopleWindow::showAccounts);

    m_syncNow = new QAction(QIcon::fromTheme(QStringLiteral("view-refresh")), tr("Sync accounts"), this);
    m_syncNow->setShortcuts(QKeySequence::Refresh);
    connect(m_syncNow, &QAction::triggered, this, &PeopleWindow::syncAccountsNow);

    m_undo = m_undoStack->createUndoAction(this, tr("Undo"));
    m_undo->setIcon(QIcon::fromTheme(QStringLiteral("edit-undo")));
    m_undo->setShortcut(QKeySequence::Undo);
    m_redo = m_undoStack->createRedoAction(this, tr("Redo"));
    m_redo->setIcon(QIcon::fromTheme(QStringLiteral("edit-redo")));
    // Some platforms' own binding is Ctrl+Y alone; Ctrl+Shift+Z is the one menus show elsewhere.
    QList<QKeySequence> redoKeys = QKeySequence::keyBindings(QKeySequence::Redo);
    const QKeySequence shiftZ(Qt::CTRL | Qt::SHIFT | Qt::Key_Z);
    if (!redoKeys.contains(shiftZ)) {
        redoKeys.append(shiftZ);
    }
    m_redo->setShortcuts(redoKeys);
}

// Above everything else, where the user looks first.
QWidget *PeopleWindow::createReadErrorBar()
{
    m_readErrorBar = new QFrame;
    m_readErrorBar->setObjectName(QStringLiteral("readErrorBar"));
    m_readErrorBar->setFrameShape(QFrame::StyledPanel);
    m_readErrorBar->setAccessibleName(tr("Address books that could not be read"));
    auto *barLayout = new QHBoxLayout(m_readErrorBar);
    auto *warningIcon = new QLabel;
    warningIcon->setPixmap(QIcon::fromTheme(QStringLiteral("dialog-warning")).pixmap(22, 22));
    warningIcon->setAccessibleName(tr("Warning"));
    m_readErrorLabel = new QLabel;
    m_readErrorLabel->setObjectName(QStringLiteral("readErrorLabel"));
    m_readErrorLabel->setTextFormat(Qt::PlainText);
    m_readErrorLabel->setWordWrap(true);
    barLayout->addWidget(warningIcon, 0, Qt::AlignTop);
    barLayout->addWidget(m_readErrorLabel, 1, Qt::AlignVCenter);
    m_barChooseFolder = createChooseFolderButton(m_chooseFolder);
    m_barChooseFolder->setObjectName(QStringLiteral("barChooseFolder"));
    barLayout->addWidget(m_barChooseFolder, 0, Qt::AlignTop);
    m_barAccounts = new QPushButton(m_accounts->text());
    m_barAccounts->setObjectName(QStringLiteral("barAccounts"));
    m_barAccounts->setAccessibleDescription(tr("Open the CardDAV accounts, with every book's last error"));
    connect(m_barAccounts, &QPushButton::clicked, m_accounts, &QAction::trigger);
    barLayout->addWidget(m_barAccounts, 0, Qt::AlignTop);
    m_readErrorBar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    m_readErrorBar->hide();
    return m_readErrorBar;
}

// The search field sits above a stack of two pages, the list and an explanation with a button for
// choosing a folder. updateListState() decides which page is shown.
QWidget *PeopleWindow::createListPane()
{
    m_filter = new QLineEdit;
    m_filter->setPlaceholderText(tr("Search name, e-mail, phone"));
    m_filter->setAccessibleName(tr("Search persons"));
    m_filter->setAccessibleDescription(tr("Down or Tab goes to the list of persons"));
    m_filter->setClearButtonEnabled(true);
    // Qt's clear button has an icon but no name for screen readers.
    if (auto *clear = m_filter->findChild<QAction *>(QStringLiteral("_q_qlineeditclearaction"))) {
        clear->setText(tr("Clear the search"));
    }
    // Lets eventFilter() see the field's keys before the field does.
    m_filter->installEventFilter(this);

    m_view = new QListView;
    m_view->setModel(m_listModel);
    m_view->setItemDelegate(new Orvel::PersonAvatarDelegate(m_view));
    m_view->setIconSize(QSize(32, 32));
    // The view may measure one item and use its size for the others, which keeps a long list quick
    // to lay out.
    m_view->setUniformItemSizes(true);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    m_view->setAccessibleName(tr("Persons"));
    m_view->setAccessibleDescription(tr("Select several persons with Ctrl or Shift to merge them"));
    auto *contextMenu = new QAction(tr("Context menu"), m_view);
    contextMenu->setShortcuts({QKeySequence(Qt::SHIFT | Qt::Key_F10), QKeySequence(Qt::Key_Menu)});
    // Limited to the list's own focus, so that the same keys in the search field still open that
    // field's menu.
    contextMenu->setShortcutContext(Qt::WidgetShortcut);
    connect(contextMenu, &QAction::triggered, this, &PeopleWindow::showCurrentContextMenu);
    m_view->addAction(contextMenu);

    m_statePage = new QWidget;
    auto *stateLayout = new QVBoxLayout(m_statePage);
    m_listState = new QLabel;
    m_listState->setObjectName(QStringLiteral("listStateLabel"));
    m_listState->setTextFormat(Qt::PlainText);
    m_listState->setWordWrap(true);
    m_listState->setAlignment(Qt::AlignCenter);
    m_listState->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_stateChooseFolder = createChooseFolderButton(m_chooseFolder);
    m_stateChooseFolder->setObjectName(QStringLiteral("stateChooseFolder"));
    stateLayout->addStretch();
    stateLayout->addWidget(m_listState);
    stateLayout->addWidget(m_stateChooseFolder, 0, Qt::AlignHCenter);
    stateLayout->addStretch();

    m_listStack = new QStackedWidget;
    // The page added first is the current one, so the list shows until updateListState() says
    // otherwise.
    m_listStack->addWidget(m_view);
    m_listStack->addWidget(m_statePage);

    auto *listPane = new QWidget;
    auto *listLayout = new QVBoxLayout(listPane);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->addWidget(m_filter);
    listLayout->addWidget(m_listStack);
    // Done only now that both widgets are inside listPane, since Qt wants them in the same window
    // to set the tab order.
    setTabOrder(m_filter, m_view);
    return listPane;
}

QWidget *PeopleWindow::createDetailsPane()
{
    m_details = new Orvel::PersonDetailsView;
    m_details->setHumanReadable(true);
    m_details->setAccessibleName(tr("Details of the person"));
    m_contacts = new Orvel::PersonContactsView;
    m_contacts->setAccessibleName(tr("Contacts of the person"));
    m_contacts->setAccessibleDescription(tr("Separate, or the Delete key, takes the current contact out of the person"));
    connect(m_contacts, &Orvel::PersonContactsView::separateRequested, this, &PeopleWindow::separateContact);
    // There is no person yet; showPerson() shows this view along with one and hides it again
    // without one.
    m_contacts->hide();

    auto *pane = new QWidget;
    auto *layout = new QVBoxLayout(pane);
    layout->addWidget(m_details);
    layout->addWidget(m_contacts);
    layout->addStretch();

    auto *detailsArea = new QScrollArea;
    detailsArea->setWidget(pane);
    // The pane takes the width of the scroll area; without this it would keep its own size when
    // the splitter is moved.
    detailsArea->setWidgetResizable(true);
    detailsArea->setFrameShape(QFrame::NoFrame);
    detailsArea->setAccessibleName(tr("Details"));
    return detailsArea;
}

void PeopleWindow::createMenus()
{
    auto *quit = new QAction(QIcon::fromTheme(QStringLiteral("application-exit")), tr("Quit"), this);
    // Some platforms (the offscreen one among them) bind nothing to Quit: Ctrl+Q then.
    const QList<QKeySequence> quitKeys = QKeySequence::keyBindings(QKeySequence::Quit);
    quit->setShortcuts(quitKeys.isEmpty() ? QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_Q)} : quitKeys);
    connect(quit, &QAction::triggered, this, &QWidget::close);
    auto *find = new QAction(QIcon::fromTheme(QStringLiteral("edit-find")), tr("Search"), this);
    find->setShortcut(QKeySequence::Find);
    connect(find, &QAction::triggered, this, &PeopleWindow::focusSearch);

    menuBar()->setAccessibleName(tr("Menu bar"));
    QMenu *fileMenu = menuBar()->addMenu(tr("&People"));
    fileMenu->addAction(m_findDuplicates);
    fileMenu->addAction(m_mergeSelected);
    fileMenu->addSeparator();
    fileMenu->addAction(m_chooseFolder);
    fileMenu->addSeparator();
    fileMenu->addAction(quit);
    QMenu *editMenu = menuBar()->addMenu(tr("&Edit"));
    editMenu->addAction(m_undo);
    editMenu->addAction(m_redo);
    editMenu->addSeparator();
    editMenu->addAction(find);
    QMenu *settingsMenu = menuBar()->addMenu(tr("&Settings"));
    // The disabled Accounts… entry says why it is disabled.
    settingsMenu->setToolTipsVisible(true);
    settingsMenu->addAction(m_accounts);
    settingsMenu->addAction(m_syncNow);

    QToolBar *toolBar = addToolBar(tr("Main"));
    toolBar->setObjectName(QStringLiteral("mainToolBar"));
    toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolBar->setMovable(false);
    toolBar->addAction(m_findDuplicates);
    toolBar->addAction(m_mergeSelected);
}

void PeopleWindow::createStatusBar()
{
    m_status = new QLabel;
    m_status->setObjectName(QStringLiteral("personCount"));
    // Permanent, on the right: a message of a merge or an undo step takes the left and never
    // hides or overlaps the count.
    statusBar()->addPermanentWidget(m_status);
    // Permanent: the messages of merges and undo steps must not hide a sync under way.
    m_syncStatus = new QLabel;
    m_syncStatus->setObjectName(QStringLiteral("syncStatus"));
    m_syncStatus->setTextFormat(Qt::PlainText);
    m_syncStatus->hide();
    statusBar()->addPermanentWidget(m_syncStatus);
    m_undoButton = new QToolButton;
    m_undoButton->setObjectName(QStringLiteral("statusUndoButton"));
    m_undoButton->hide();
    statusBar()->addPermanentWidget(m_undoButton);
    connect(m_undoButton, &QToolButton::clicked, this, [this]() {
        if (m_undoButtonUndoes) {
            m_undoStack->undo();
        } else {
            m_undoStack->redo();
        }
    });
    // Only beside the message of the step it undoes or redoes.
    connect(statusBar(), &QStatusBar::messageChanged, m_undoButton, [this](const QString &message) {
        m_undoButton->setVisible(!message.isEmpty() && message == m_undoMessage);
    });
}

// The model is made anew when the user chooses another folder.
void PeopleWindow::attachModel()
{
    m_model = new Orvel::PersonsModel(this);
    m_proxy->setSourceModel(m_model);
    m_proxy->sort(0, Qt::AscendingOrder);
    // Searching a half-loaded model would offer only part of the duplicates.
    m_findDuplicates->setEnabled(m_model->isInitialized());
    connect(m_model, &Orvel::PersonsModel::modelInitialized, m_findDuplicates, &QAction::setEnabled);
    connect(m_model, &Orvel::PersonsModel::modelInitialized, this, &PeopleWindow::updateStatus);
    connect(m_model, &Orvel::PersonsModel::modelInitialized, this, &PeopleWindow::updateListState);
    connect(m_model, &Orvel::PersonsModel::readErrorsChanged, this, &PeopleWindow::updateReadErrors);
    // The total changes with persons the search hides too: a merge of a listed person with
    // one that is not changes no listed row.
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &PeopleWindow::updateStatus);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &PeopleWindow::updateStatus);
    connect(m_model, &QAbstractItemModel::modelReset, this, &PeopleWindow::updateStatus);
    // The model has just asked for the sources: a replaced CardDAV source is found here.
    m_syncAccounts->setSource(SyncAccounts::findSource());
    updateAccountsAction();
    updateReadErrors();
    updateStatus();
}

// What was built on the old model goes with it: undo steps name its contacts.
void PeopleWindow::releaseModel()
{
    m_undoStack->clear();
    // Makes the detail views let go of the person before the model goes and the address books are
    // switched.
    showPerson(QString());
    // The proxy resets here, and the slots connected to it still read m_model, so the model may
    // only be deleted afterwards.
    m_proxy->setSourceModel(nullptr);
    delete m_model;
    // Until attachModel() runs, updateStatus() and updateListState() find null here and do without
    // a model.
    m_model = nullptr;
}

// The pointer holds only until useFolder(), which deletes this model and makes another. The proxy
// stays the same for the life of the window.
Orvel::PersonsModel *PeopleWindow::personsModel() const
{
    return m_model;
}

Orvel::PersonsSortFilterProxyModel *PeopleWindow::proxyModel() const
{
    return m_proxy;
}

QListView *PeopleWindow::personsView() const
{
    return m_view;
}

QLineEdit *PeopleWindow::filterEdit() const
{
    return m_filter;
}

Orvel::PersonDetailsView *PeopleWindow::detailsView() const
{
    return m_details;
}

QAction *PeopleWindow::findDuplicatesAction() const
{
    return m_findDuplicates;
}

QAction *PeopleWindow::mergeSelectedAction() const
{
    return m_mergeSelected;
}

QAction *PeopleWindow::accountsAction() const
{
    return m_accounts;
}

QAction *PeopleWindow::syncNowAction() const
{
    return m_syncNow;
}

SyncAccounts *PeopleWindow::syncAccounts() const
{
    return m_syncAccounts;
}

QLabel *PeopleWindow::syncStatusLabel() const
{
    return m_syncStatus;
}

QUndoStack *PeopleWindow::undoStack() const
{
    return m_undoStack;
}

QLabel *PeopleWindow::listStateLabel() const
{
    return m_listState;
}

QLabel *PeopleWindow::readErrorLabel() const
{
    return m_readErrorLabel;
}

// The caller must delete the menu: the window is its parent, so it would otherwise stay until the
// window closes. The person's actions get the menu as parent, while the two shared actions remain
// the window's.
QMenu *PeopleWindow::createContextMenu(const QModelIndex &index)
{
    auto *menu = new QMenu(this);
    const QString uri = index.data(Orvel::PersonsModel::PersonUriRole).toString();
    // An index without a person URI asks for no actions and gets the disabled entry below.
    const QList<QAction *> actions = uri.isEmpty() ? QList<QAction *>() : Orvel::actionsForPerson(uri, menu);
    for (QAction *action : actions) {
        menu->addAction(action);
    }
    if (actions.isEmpty()) {
        menu->addAction(tr("No actions for this person"))->setEnabled(false);
    }
    menu->addSeparator();
    menu->addAction(m_mergeSelected);
    menu->addAction(m_findDuplicates);
    return menu;
}

// Takes the first row, in list order, whose name contains the text in any case: "ann" finds
// "Joanna". Only rows that pass the current search are looked at, and an empty text matches the
// first row.
bool PeopleWindow::selectPerson(const QString &text)
{
    for (int row = 0; row < m_listModel->rowCount(); ++row) {
        const QModelIndex index = m_listModel->index(row, 0);
        if (index.data(Orvel::PersonsModel::FormattedNameRole).toString().contains(text, Qt::CaseInsensitive)) {
            m_view->setCurrentIndex(index);
            m_view->scrollTo(index);
            return true;
        }
    }
    return false;
}

bool PeopleWindow::useFolder(const QString &folder)
{
    // Made absolute so that the remembered folder does not depend on the directory the program is
    // started from.
    const QString absolute = QFileInfo(folder).absoluteFilePath();
    // Stored before the folder is tried, so a folder that fails is remembered too.
    QSettings().setValue(FolderKey, absolute);
    // The old model and the undo steps have to be gone before the address books under them are
    // exchanged.
    releaseModel();
    QString error;
    const bool used = useAddressBookFolders({absolute}, &error);
    if (!used) {
        statusBar()->showMessage(tr("Could not read %1: %2").arg(absolute, error), MessageTimeout);
    }
    // Runs after a failure as well: the window needs a model again, and without one
    // updateReadErrors() would have nothing to read.
    attachModel();
    return used;
}

// Empty when no folder was ever stored. QSettings finds its place by the organization and
// application names, so main() sets those before calling this.
QString PeopleWindow::rememberedFolder()
{
    return QSettings().value(FolderKey).toString();
}

Orvel::PersonContactsView *PeopleWindow::contactsView() const
{
    return m_contacts;
}

Orvel::MergeDialog *PeopleWindow::findDuplicates()
{
    auto *dialog = new Orvel::MergeDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setDetailedGroups(true);
    // Address books are full of near-duplicates; what the user rejects stays rejected.
    dialog->setRules(Orvel::DuplicatesFinder::AllRules);
    dialog->setKeepApartOffered(true);
    dialog->setPersonsModel(m_model);
    // Room from the start for every column of the review: person, addresses, sources, reasons.
    const QRect room = screen()->availableGeometry();
    dialog->resize(qMin(960, room.width()), qMin(600, room.height()));
    // The dialog merges through the store itself: what it did is read from the links.
    const QMultiHash<QString, QString> before = PersonManager::instance()->allPersons();
    // The merged persons are gone once the dialog has merged them: their names, as listed now.
    QHash<QString, QString> namesBefore;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QModelIndex index = m_model->index(row, 0);
        namesBefore.insert(index.data(Orvel::PersonsModel::PersonUriRole).toString(), index.data(Orvel::PersonsModel::FormattedNameRole).toString());
    }
    connect(dialog, &QDialog::accepted, this, [this, before, namesBefore]() {
        recordMerges(before, namesBefore);
    });
    // "Not the Same Person" records its pairs through the store as well, one per contact pair
    // of the group, all while its button is handled: they become one undo step once that has
    // returned. The store announces another process's decisions by the same signal, from its
    // watcher: those are not this window's to undo, so only what arrives during the click counts.
    connectKeepApart(dialog);
    dialog->open();
    return dialog;
}

void PeopleWindow::connectKeepApart(Orvel::MergeDialog *dialog)
{
    auto *buttons = dialog->findChild<QDialogButtonBox *>(QString(), Qt::FindDirectChildrenOnly);
    QPushButton *keepApart = nullptr;
    const QList<QAbstractButton *> all = buttons ? buttons->buttons() : QList<QAbstractButton *>();
    for (QAbstractButton *button : all) {
        if (buttons->buttonRole(button) == QDialogButtonBox::ActionRole) {
            keepApart = qobject_cast<QPushButton *>(button);
        }
    }
    if (!keepApart) {
        return;
    }
    struct Click {
        bool ours = false;
        QVector<QPair<QString, QString>> pairs;
    };
    auto click = std::make_shared<Click>();
    // The box hears of a click before the dialog's own handler runs (it connected first, when
    // the button was added); the handler below, connected last, runs after it.
    connect(buttons, &QDialogButtonBox::clicked, dialog, [click, keepApart](QAbstractButton *button) {
        if (button == keepApart) {
            click->ours = true;
            click->pairs.clear();
        }
    });
    connect(PersonManager::instance(), &PersonManager::contactsKeptApart, dialog, [click](const QString &contact, const QString &other) {
        if (click->ours) {
            click->pairs.append({contact, other});
        }
    });
    connect(keepApart, &QPushButton::clicked, this, [this, click]() {
        click->ours = false;
        if (!click->pairs.isEmpty()) {
            recordKeepApart(std::exchange(click->pairs, {}));
        }
    });
}

// Returns null when fewer than two persons are selected. Otherwise the box is open on return, and
// the merge happens later, if its Merge button is clicked.
QMessageBox *PeopleWindow::mergeSelected()
{
    const QModelIndexList persons = selectedPersons();
    if (persons.size() < 2) {
        return nullptr;
    }
    // Ids and names are copied out, in matching order, because the model may change while the box
    // is open and the indexes would then no longer hold.
    QStringList ids;
    QStringList names;
    for (const QModelIndex &index : persons) {
        ids.append(index.data(Orvel::PersonsModel::PersonUriRole).toString());
        names.append(index.data(Orvel::PersonsModel::FormattedNameRole).toString());
    }
    auto *box = new QMessageBox(QMessageBox::Question, tr("Merge persons"), tr("Merge %1 into one person?").arg(joinedNames(names)),
                                QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("mergeConfirmation"));
    // Names come from the cards: never markup.
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(tr("Their contacts will show as one person. Edit › Undo takes the merge back."));
    QPushButton *merge = box->addButton(tr("Merge"), QMessageBox::AcceptRole);
    box->addButton(QMessageBox::Cancel);
    box->setDefaultButton(merge);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The clicked button is compared itself, since a button added with its own text has no
    // standard button code to test for.
    connect(box, &QMessageBox::buttonClicked, this, [this, merge, ids, names](QAbstractButton *clicked) {
        if (clicked == merge) {
            mergePersons(ids, names);
        }
    });
    box->open();
    return box;
}

void PeopleWindow::chooseFolder()
{
    // Starts in the first folder in use; value(0) gives an empty string when there is none.
    auto *dialog = new QFileDialog(this, tr("Choose the folder of your address book"), addressBookFolders().value(0));
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::fileSelected, this, &PeopleWindow::useFolder);
    dialog->open();
}

AccountsDialog *PeopleWindow::showAccounts()
{
    if (!m_syncAccounts->isAvailable()) {
        return nullptr;
    }
    if (!m_accountsDialog) {
        m_accountsDialog = new AccountsDialog(m_syncAccounts, this);
        m_accountsDialog->setAttribute(Qt::WA_DeleteOnClose);
        connect(m_accountsDialog, &AccountsDialog::accountsChanged, this, &PeopleWindow::reloadAccounts);
    }
    // Not modal: the list shows what a sync brings while the dialog is open.
    m_accountsDialog->show();
    m_accountsDialog->raise();
    m_accountsDialog->activateWindow();
    return m_accountsDialog;
}

void PeopleWindow::syncAccountsNow()
{
    if (!m_syncAccounts->synchronize()) {
        statusBar()->showMessage(tr("There is no account to sync."), MessageTimeout);
    }
}

// The CardDAV source reads its accounts once; a new one takes the added or removed account.
void PeopleWindow::reloadAccounts()
{
    releaseModel();
    QString error;
    if (!recreateDataSource(CardDavSourceId, &error)) {
        statusBar()->showMessage(tr("Could not reload the accounts: %1").arg(error), MessageTimeout);
    }
    attachModel();
}

QModelIndexList PeopleWindow::selectedPersons() const
{
    QModelIndexList persons;
    const QModelIndexList selected = m_view->selectionModel()->selectedRows();
    for (const QModelIndex &index : selected) {
        // Rows below a person are left out; only top-level rows count for a merge.
        if (!index.parent().isValid()) {
            persons.append(index);
        }
    }
    // The selection comes in no promised order. Sorted by row, a selection of row 7 and then row 2
    // gives 2, 7, so the names are quoted as the list shows them.
    std::sort(persons.begin(), persons.end(), [](const QModelIndex &a, const QModelIndex &b) {
        return a.row() < b.row();
    });
    return persons;
}

void PeopleWindow::mergePersons(const QStringList &ids, const QStringList &names)
{
    auto *command = new MergePersonsCommand(ids, names);
    const int before = m_undoStack->index();
    // push() runs the command's redo() at once and takes ownership of it.
    m_undoStack->push(command);
    // An index that did not move means the stack did not keep the command. It may be deleted by
    // now, so it is not touched on this path.
    if (m_undoStack->index() == before) {
        statusBar()->showMessage(tr("Could not merge %1").arg(joinedNames(names)), MessageTimeout);
        return;
    }
    const QString merged = command->mergedPersonUri();
    // Rows may have moved in the merge, so the person is looked up by URI. If the current search
    // hides it, the loop ends without a match and the current row stays as it is.
    for (int row = 0; row < m_listModel->rowCount(); ++row) {
        const QModelIndex index = m_listModel->index(row, 0);
        if (index.data(Orvel::PersonsModel::PersonUriRole).toString() == merged) {
            m_view->setCurrentIndex(index);
            m_view->scrollTo(index);
            break;
        }
    }
    // Where Ctrl+Z undoes the merge rather than the search text.
    m_view->setFocus(Qt::OtherFocusReason);
}

void PeopleWindow::recordMerges(const QMultiHash<QString, QString> &before, const QHash<QString, QString> &names)
{
    QHash<QString, QString> personOf;
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        personOf.insert(it.value(), it.key());
    }
    const QMultiHash<QString, QString> after = PersonManager::instance()->allPersons();
    auto command = std::make_unique<QUndoCommand>();
    const QStringList persons = after.uniqueKeys();
    for (const QString &person : persons) {
        QVector<QStringList> groups;
        QStringList previous;
        QStringList groupNames;
        QStringList contacts = after.values(person);
        contacts.sort();
        for (const QString &contact : qAsConst(contacts)) {
            const QString was = personOf.value(contact, contact);
            if (previous.contains(was)) {
                continue;
            }
            const QStringList group = was == contact ? QStringList{contact} : before.values(was);
            // The person that kept its id comes first, as the merge command expects.
            const int at = was == person ? 0 : groups.size();
            previous.insert(at, was);
            groups.insert(at, group);
            groupNames.insert(at, names.value(was, personName(contact)));
        }
        if (groups.size() > 1) {
            new MergePersonsCommand(groups, groupNames, command.get());
        }
    }
    const int merged = command->childCount();
    if (merged == 0) {
        return;
    }
    command->setText(merged == 1 ? command->child(0)->text() : tr("Merged %1 groups of duplicates").arg(merged));
    m_undoStack->push(command.release());
}

void PeopleWindow::recordKeepApart(const QVector<QPair<QString, QString>> &pairs)
{
    QStringList persons;
    for (const auto &pair : pairs) {
        for (const QString &contact : {pair.first, pair.second}) {
            const QString person = PersonManager::instance()->personUriForContact(contact);
            const QString id = person.isEmpty() ? contact : person;
            if (!persons.contains(id)) {
                persons.append(id);
            }
        }
    }
    QStringList names;
    for (const QString &person : qAsConst(persons)) {
        names.append(Orvel::PersonData(person).name());
    }
    m_undoStack->push(new KeepApartCommand(pairs, names));
}

void PeopleWindow::separateContact(const QString &contactUri)
{
    if (!m_person) {
        return;
    }
    const QString personUri = m_person->personUri();
    const int before = m_undoStack->index();
    const QString name = contactName(contactUri);
    m_undoStack->push(new SeparateContactCommand(personUri, contactUri, name, m_person->name()));
    if (m_undoStack->index() == before) {
        statusBar()->showMessage(tr("Could not separate %1").arg(name), MessageTimeout);
    }
}

void PeopleWindow::onCurrentChanged(const QModelIndex &current)
{
    // No current row gives an empty URI, which clears the details. A row of the person already
    // shown changes nothing, so its object is not built again.
    const QString uri = current.data(Orvel::PersonsModel::PersonUriRole).toString();
    if (!m_person || m_person->personUri() != uri) {
        showPerson(uri);
    }
}

// A person object reads its contacts once: after a merge or an unmerge it is made anew.
void PeopleWindow::showPerson(const QString &personUri)
{
    std::unique_ptr<Orvel::PersonData> person;
    if (!personUri.isEmpty()) {
        person = std::make_unique<Orvel::PersonData>(personUri);
    }
    m_details->setPerson(person.get());
    m_contacts->setPerson(person.get());
    m_contacts->setVisible(person != nullptr);
    // The former person is destroyed only here, after both views have been given the new pointer.
    m_person = std::move(person);
}

// Every step done or undone is said in the status bar, with the way back beside it.
void PeopleWindow::onUndoIndexChanged(int index)
{
    // Stores the new index and returns the old one; the two together tell a step done from a step
    // undone.
    const int previous = std::exchange(m_undoIndex, index);
    // After clear() there is no step left to name, and text() would have nothing to return.
    if (m_undoStack->count() == 0) {
        m_undoMessage.clear();
        m_undoButton->hide();
        return;
    }
    // From 2 to 3, step 2 was done or redone and the button undoes it. From 3 to 2, that same step
    // was undone and the button redoes it, so its text is at index - 1 in the first case and at
    // index in the second.
    m_undoButtonUndoes = index > previous;
    if (m_undoButtonUndoes) {
        m_undoMessage = m_undoStack->text(index - 1);
        m_undoButton->setText(tr("Undo"));
        m_undoButton->setAccessibleDescription(tr("Undo: %1").arg(m_undoMessage));
    } else {
        m_undoMessage = tr("Undone: %1").arg(m_undoStack->text(index));
        m_undoButton->setText(tr("Redo"));
        m_undoButton->setAccessibleDescription(tr("Redo: %1").arg(m_undoStack->text(index)));
    }
    // Comes after m_undoMessage is set: the handler of messageChanged compares the two to decide
    // whether the button shows.
    statusBar()->showMessage(m_undoMessage, MessageTimeout);
}

void PeopleWindow::showContextMenu(const QPoint &position)
{
    const QModelIndex index = m_view->indexAt(position);
    if (!index.isValid()) {
        return;
    }
    // exec() returns when the menu has closed, and the menu with its actions is deleted then
    // instead of staying with the window.
    const std::unique_ptr<QMenu> menu(createContextMenu(index));
    menu->exec(m_view->viewport()->mapToGlobal(position));
}

// The keyboard's way to the menu: there is no mouse position, so it opens at the middle of the
// current row.
void PeopleWindow::showCurrentContextMenu()
{
    const QModelIndex index = m_view->currentIndex();
    if (!index.isValid()) {
        return;
    }
    const std::unique_ptr<QMenu> menu(createContextMenu(index));
    menu->exec(m_view->viewport()->mapToGlobal(m_view->visualRect(index).center()));
}

void PeopleWindow::focusSearch()
{
    m_filter->setFocus(Qt::ShortcutFocusReason);
    // With the old text selected, typing starts a new search at once.
    m_filter->selectAll();
}

void PeopleWindow::focusList()
{
    // With nothing to go to, the focus stays in the search field.
    if (m_listModel->rowCount() == 0) {
        return;
    }
    // Gives the arrow keys a row to start from; an existing current row is kept.
    if (!m_view->currentIndex().isValid()) {
        m_view->setCurrentIndex(m_listModel->index(0, 0));
    }
    m_view->setFocus(Qt::TabFocusReason);
}

void PeopleWindow::updateStatus()
{
    const int shown = m_proxy->rowCount();
    const int all = m_model ? m_model->rowCount() : 0;
    // Loading is tested first, since the counts are still growing then. Afterwards 3 rows shown of
    // 120 read "3 of 120 persons", and equal counts give the total alone.
    if (m_model && !m_model->isInitialized()) {
        m_status->setText(tr("Loading the address books… %1 persons").arg(all));
    } else if (shown == all) {
        m_status->setText(tr("%1 persons").arg(all));
    } else {
        m_status->setText(tr("%1 of %2 persons").arg(shown).arg(all));
    }
}

// An empty list says why it is empty, and where contacts would come from.
void PeopleWindow::updateListState()
{
    if (!m_model || !m_model->isInitialized() || m_proxy->rowCount() > 0) {
        m_listStack->setCurrentWidget(m_view);
        return;
    }
    const QString search = m_proxy->searchText();
    QString text;
    if (!search.isEmpty() && m_model->rowCount() > 0) {
        text = tr("No person matches “%1”").arg(search);
    } else if (!m_model->readErrors().isEmpty()) {
        text = tr("No contacts could be read. The message above says why.");
    } else if (m_syncAccounts->isAvailable()) {
        text = tr("No contacts yet. People shows the contacts of your CardDAV accounts (Settings › Accounts…) "
                  "and of the vCard files (.vcf) in:\n%1")
                   .arg(addressBookFolders().join(QLatin1Char('\n')));
    } else {
        text = tr("No contacts yet. People shows the contacts of the vCard files (.vcf) in:\n%1")
                   .arg(addressBookFolders().join(QLatin1Char('\n')));
    }
    m_listState->setText(text);
    // The bar above has the button when a folder could not be read.
    const bool nothingToList = search.isEmpty() || m_model->rowCount() == 0;
    m_stateChooseFolder->setVisible(nothingToList && m_model->readErrors().isEmpty());
    m_listStack->setCurrentWidget(m_statePage);
}

void PeopleWindow::updateReadErrors()
{
    if (!m_model) {
        return;
    }
    QStringList lines;
    const QVariantList errors = m_model->readErrors();
    for (const QVariant &error : errors) {
        const QVariantMap problem = error.toMap();
        lines.append(tr("Could not read %1: %2").arg(problem.value(QStringLiteral("path")).toString(),
                                                      problem.value(QStringLiteral("message")).toString()));
    }
    m_barChooseFolder->setVisible(!lines.isEmpty());
    const QStringList syncErrors = m_syncAccounts->errors();
    m_barAccounts->setVisible(!syncErrors.isEmpty());
    lines.append(syncErrors);
    m_readErrorLabel->setText(lines.join(QLatin1Char('\n')));
    m_readErrorBar->setVisible(!lines.isEmpty());
    updateListState();
}

void PeopleWindow::updateMergeSelected()
{
    // The same limit as in mergeSelected(), so the action is not offered where it would do
    // nothing.
    m_mergeSelected->setEnabled(selectedPersons().size() >= 2);
}

void PeopleWindow::updateAccountsAction()
{
    const bool available = m_syncAccounts->isAvailable();
    const QStringList chosen = chosenDataSources();
    // Started for some sources only (--source-dir, --source): that is why, not a missing plugin.
    const QString off = !chosen.isEmpty() && !chosen.contains(CardDavSourceId)
        ? tr("Accounts are off: People was started to read only %1 (--source-dir or --source). "
             "Start it without those options, or add --source carddav, to use CardDAV accounts.")
              .arg(chosen.join(tr(", ")))
        : tr("Accounts need the CardDAV data source (the carddav plugin), which is not loaded");
    m_accounts->setEnabled(available);
    m_accounts->setToolTip(available ? tr("Add, remove and sync the accounts of CardDAV servers") : off);
    m_accounts->setStatusTip(m_accounts->toolTip());
    m_syncNow->setEnabled(available && !m_syncAccounts->accounts().isEmpty());
    m_syncNow->setToolTip(m_syncNow->isEnabled() ? tr("Sync every CardDAV account now")
                                                 : available ? tr("There is no CardDAV account to sync") : off);
    m_syncNow->setStatusTip(m_syncNow->toolTip());
    if (!available && m_accountsDialog) {
        m_accountsDialog->close();
    }
}

void PeopleWindow::updateSyncStatus()
{
    const QString text = m_syncAccounts->progressText();
    m_syncStatus->setText(text);
    m_syncStatus->setVisible(!text.isEmpty());
}

// Never modal: the user may be in the middle of something else when the server answers.
void PeopleWindow::showConflict(const QString &contactUri)
{
    const QString name = personName(contactUri);
    if (!m_conflicts.contains(name)) {
        m_conflicts.append(name);
    }
    if (!m_conflictBox) {
        m_conflictBox = new QMessageBox(QMessageBox::Information, tr("Changed on the server"), QString(), QMessageBox::Ok, this);
        m_conflictBox->setObjectName(QStringLiteral("conflictMessage"));
        m_conflictBox->setTextFormat(Qt::PlainText);
        m_conflictBox->setModal(false);
        m_conflictBox->setAttribute(Qt::WA_DeleteOnClose);
        connect(m_conflictBox, &QDialog::finished, this, [this]() {
            m_conflicts.clear();
        });
    }
    m_conflictBox->setText(tr("The server's version of %1 was kept.").arg(joinedNames(m_conflicts)));
    m_conflictBox->setInformativeText(tr("The card changed on the server while it was edited here, so the edit was not sent. "
                                         "Make it again if it is still needed."));
    m_conflictBox->show();
}

// Down, Enter and Return in the search field go on to the list, as Tab does. Ctrl+Z and
// Ctrl+Shift+Z are the field's own only while it has typing of its own to undo or redo;
// otherwise they reach Edit › Undo and Redo, as they do everywhere else in the window.
bool PeopleWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_filter && event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        const QKeySequence pressed(int(key->modifiers()) | key->key());
        const bool undo = m_undo->shortcuts().contains(pressed);
        const bool redo = m_redo->shortcuts().contains(pressed);
        if ((undo && !m_filter->isUndoAvailable()) || (redo && !m_filter->isRedoAvailable())) {
            // Not accepted: the shortcut map gives the key to the window's action.
            event->ignore();
            return true;
        }
    }
    if (watched == m_filter && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Down || key == Qt::Key_Return || key == Qt::Key_Enter) {
            focusList();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}
