#include "peoplewindow.h"

#include <Orvel/actions.h>
#include <Orvel/mergedialog.h>
#include <Orvel/personavatardelegate.h>
#include <Orvel/persondata.h>
#include <Orvel/persondetailsview.h>
#include <Orvel/personsmodel.h>
#include <Orvel/personssortfilterproxymodel.h>

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

PeopleWindow::PeopleWindow(QWidget *parent)
    : QMainWindow(parent)
    , m_model(new Orvel::PersonsModel(this))
    , m_proxy(new Orvel::PersonsSortFilterProxyModel(this))
{
    setWindowTitle(tr("People"));

    m_proxy->setSourceModel(m_model);
    m_proxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
    m_proxy->setSortCaseSensitivity(Qt::CaseInsensitive);
    m_proxy->setSortLocaleAware(true);
    m_proxy->sort(0, Qt::AscendingOrder);

    auto *listPane = new QWidget;
    auto *listLayout = new QVBoxLayout(listPane);
    listLayout->setContentsMargins(0, 0, 0, 0);
    m_filter = new QLineEdit;
    m_filter->setPlaceholderText(tr("Search by name"));
    m_filter->setClearButtonEnabled(true);
    m_view = new QListView;
    m_view->setModel(m_proxy);
    m_view->setItemDelegate(new Orvel::PersonAvatarDelegate(m_view));
    m_view->setIconSize(QSize(32, 32));
    m_view->setUniformItemSizes(true);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    listLayout->addWidget(m_filter);
    listLayout->addWidget(m_view);

    m_details = new Orvel::PersonDetailsView;
    auto *detailsArea = new QScrollArea;
    detailsArea->setWidget(m_details);
    detailsArea->setWidgetResizable(true);
    detailsArea->setFrameShape(QFrame::NoFrame);

    auto *splitter = new QSplitter;
    splitter->addWidget(listPane);
    splitter->addWidget(detailsArea);
    splitter->setStretchFactor(0, 2);
    splitter->setStretchFactor(1, 3);
    auto *central = new QWidget;
    auto *centralLayout = new QHBoxLayout(central);
    centralLayout->addWidget(splitter);
    setCentralWidget(central);

    m_findDuplicates = new QAction(QIcon::fromTheme(QStringLiteral("edit-find")), tr("Find duplicates…"), this);
    m_findDuplicates->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    m_findDuplicates->setEnabled(m_model->isInitialized());
    auto *quit = new QAction(QIcon::fromTheme(QStringLiteral("application-exit")), tr("Quit"), this);
    quit->setShortcut(QKeySequence::Quit);

    QMenu *fileMenu = menuBar()->addMenu(tr("&People"));
    fileMenu->addAction(m_findDuplicates);
    fileMenu->addSeparator();
    fileMenu->addAction(quit);
    QToolBar *toolBar = addToolBar(tr("Main"));
    toolBar->setObjectName(QStringLiteral("mainToolBar"));
    toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolBar->setMovable(false);
    toolBar->addAction(m_findDuplicates);

    m_status = new QLabel;
    statusBar()->addWidget(m_status);

    connect(m_filter, &QLineEdit::textChanged, m_proxy, &QSortFilterProxyModel::setFilterFixedString);
    connect(m_view->selectionModel(), &QItemSelectionModel::currentChanged, this, &PeopleWindow::onCurrentChanged);
    connect(m_view, &QWidget::customContextMenuRequested, this, &PeopleWindow::showContextMenu);
    connect(m_findDuplicates, &QAction::triggered, this, &PeopleWindow::findDuplicates);
    connect(quit, &QAction::triggered, this, &QWidget::close);
    // Searching a half-loaded model would offer only part of the duplicates.
    connect(m_model, &Orvel::PersonsModel::modelInitialized, m_findDuplicates, &QAction::setEnabled);
    connect(m_model, &Orvel::PersonsModel::modelInitialized, this, &PeopleWindow::updateStatus);
    connect(m_proxy, &QAbstractItemModel::rowsInserted, this, &PeopleWindow::updateStatus);
    connect(m_proxy, &QAbstractItemModel::rowsRemoved, this, &PeopleWindow::updateStatus);
    connect(m_proxy, &QAbstractItemModel::modelReset, this, &PeopleWindow::updateStatus);
    connect(m_proxy, &QAbstractItemModel::layoutChanged, this, &PeopleWindow::updateStatus);
    // A merge or an unmerge renames the current row's person without moving the selection.
    connect(m_proxy, &QAbstractItemModel::dataChanged, this, [this]() {
        onCurrentChanged(m_view->currentIndex());
    });
    updateStatus();

    resize(860, 540);
}

PeopleWindow::~PeopleWindow()
{
    // The view keeps a pointer to the person until it is gone.
    m_details->setPerson(nullptr);
}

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

QMenu *PeopleWindow::createContextMenu(const QModelIndex &index)
{
    auto *menu = new QMenu(this);
    const QString uri = index.data(Orvel::PersonsModel::PersonUriRole).toString();
    const QList<QAction *> actions = uri.isEmpty() ? QList<QAction *>() : Orvel::actionsForPerson(uri, menu);
    for (QAction *action : actions) {
        menu->addAction(action);
    }
    if (actions.isEmpty()) {
        menu->addAction(tr("No actions for this person"))->setEnabled(false);
    }
    menu->addSeparator();
    menu->addAction(m_findDuplicates);
    return menu;
}

bool PeopleWindow::selectPerson(const QString &text)
{
    for (int row = 0; row < m_proxy->rowCount(); ++row) {
        const QModelIndex index = m_proxy->index(row, 0);
        if (index.data(Orvel::PersonsModel::FormattedNameRole).toString().contains(text, Qt::CaseInsensitive)) {
            m_view->setCurrentIndex(index);
            m_view->scrollTo(index);
            return true;
        }
    }
    return false;
}

Orvel::MergeDialog *PeopleWindow::findDuplicates()
{
    auto *dialog = new Orvel::MergeDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Address books are full of near-duplicates; what the user rejects stays rejected.
    dialog->setRules(Orvel::DuplicatesFinder::AllRules);
    dialog->setKeepApartOffered(true);
    dialog->setPersonsModel(m_model);
    dialog->open();
    return dialog;
}

void PeopleWindow::onCurrentChanged(const QModelIndex &current)
{
    const QString uri = current.data(Orvel::PersonsModel::PersonUriRole).toString();
    if (m_person && m_person->personUri() == uri) {
        return;
    }
    std::unique_ptr<Orvel::PersonData> person;
    if (!uri.isEmpty()) {
        person = std::make_unique<Orvel::PersonData>(uri);
    }
    m_details->setPerson(person.get());
    m_person = std::move(person);
}

void PeopleWindow::showContextMenu(const QPoint &position)
{
    const QModelIndex index = m_view->indexAt(position);
    if (!index.isValid()) {
        return;
    }
    const std::unique_ptr<QMenu> menu(createContextMenu(index));
    menu->exec(m_view->viewport()->mapToGlobal(position));
}

void PeopleWindow::updateStatus()
{
    const int shown = m_proxy->rowCount();
    const int all = m_model->rowCount();
    if (!m_model->isInitialized()) {
        m_status->setText(tr("Loading the address books… %1 persons").arg(all));
    } else if (shown == all) {
        m_status->setText(tr("%1 persons").arg(all));
    } else {
        m_status->setText(tr("%1 of %2 persons").arg(shown).arg(all));
    }
}
