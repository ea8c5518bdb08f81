/*
 * Fills a three-column list with one row per contact of a person and passes the user's wish to
 * separate a contact on as a signal. Both setters go through follow(), which swaps the
 * dataChanged() connection and then has reload() rebuild the rows from scratch; the listed URIs
 * are read back from the model. The button, the Delete action and the public slot meet in
 * requestSeparate(), and canSeparate() decides for all of them.
 */
#include <Orvel/personcontactsview.h>

#include "contactsummary_p.h"

#include <Orvel/abstractcontact.h>
#include "orveli18n.h"
#include <Orvel/persondata.h>

#include <QAction>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

#include <memory>

namespace Orvel
{
namespace
{
// Must agree with the order of the items made in itemsFor() and of the labels in
// setHeaderLabels(). ColumnCount comes out as 3 and sizes the model.
enum Column {
    NameColumn,
    SourceColumn,
    AddressColumn,
    ColumnCount,
};

constexpr int ContactUriRole = Qt::UserRole + 1;

struct ContactRow {
    QString uri;
    QString name;
    QString source;
    QString address;
};

// A null contact still gives a usable row: the source comes from the URI alone, the name becomes
// "(no name)" and the address stays empty. The single e-mail property is asked just when the list
// of all addresses yields nothing.
ContactRow readContactRow(const QString &contactUri, const AbstractContact::Ptr &contact)
{
    ContactRow row;
    row.uri = contactUri;
    row.source = sourceOfContactUri(contactUri);
    if (contact) {
        row.name = contact->customProperty(AbstractContact::NameProperty).toString();
        QStringList addresses = distinctTexts(contact->customProperty(AbstractContact::AllEmailsProperty));
        if (addresses.isEmpty()) {
            addresses = distinctTexts(contact->customProperty(AbstractContact::EmailProperty));
        }
        row.address = addresses.join(i18nc("separates e-mail addresses", ", "));
    }
    if (row.name.isEmpty()) {
        row.name = i18nc("@item a contact without a name", "(no name)");
    }
    return row;
}

// The address is left out as a whole rather than passed empty, which would end the text in a stray
// comma: a nameless contact from "personal" without an address reads "(no name), from personal".
QString accessibleTextOf(const ContactRow &row)
{
    if (row.address.isEmpty()) {
        return i18nc("@info:accessible contact name, its address book", "%1, from %2", row.name, row.source);
    }
    return i18nc("@info:accessible contact name, its address book, its e-mail addresses", "%1, from %2, %3", row.name, row.source,
                 row.address);
}

// appendRow() places the items by position, so the texts must be listed in Column order. Each cell
// carries the URI, so the contact is found whichever column is current.
QList<QStandardItem *> itemsFor(const ContactRow &row)
{
    QList<QStandardItem *> items;
    for (const QString &text : {row.name, row.source, row.address}) {
        auto *item = new QStandardItem(text);
        item->setEditable(false);
        item->setData(row.uri, ContactUriRole);
        item->setData(accessibleTextOf(row), Qt::AccessibleTextRole);
        items.append(item);
    }
    items.at(NameColumn)->setData(row.uri, Qt::AccessibleDescriptionRole);
    return items;
}
}

class PersonContactsViewPrivate
{
public:
    PersonData *person() const;
    void follow(PersonData *person);
    void reload();
    void setHeaderLabels();
    bool canSeparate() const;
    void updateSeparateButton();
    void openContextMenu();

    PersonContactsView *q = nullptr;
    QPointer<PersonData> followed;
    // The person made for setPersonUri(); a person given to setPerson() belongs to the caller.
    std::unique_ptr<PersonData> ownPerson;
    QStandardItemModel *model = nullptr;
    QTreeView *view = nullptr;
    QPushButton *separateButton = nullptr;
    QAction *separateAction = nullptr;
    QMetaObject::Connection changedConnection;
    // Keep the sources' views of the listed contacts alive while they are shown.
    QList<QSharedPointer<ContactMonitor>> monitors;
};

PersonData *PersonContactsViewPrivate::person() const
{
    return followed.data();
}

// Dropping the old connection first keeps the former person from triggering reloads and a person
// set twice from being connected twice. The first call has no connection yet, which disconnect()
// tolerates. reload() also runs for null, to empty the list.
void PersonContactsViewPrivate::follow(PersonData *person)
{
    QObject::disconnect(changedConnection);
    followed = person;
    if (person) {
        changedConnection = QObject::connect(person, &PersonData::dataChanged, q, [this]() {
            reload();
        });
    }
    reload();
}

void PersonContactsViewPrivate::reload()
{
    // Read before the rows go, because the URI is stored in the current row itself.
    const QString current = q->currentContactUri();
    model->removeRows(0, model->rowCount());
    monitors.clear();

    PersonData *shown = person();
    const QStringList uris = shown ? shown->contactUris() : QStringList();
    for (const QString &uri : uris) {
        // A contact without a monitor still gets its row, so a URI's index in uris is also its row
        // number, which the lookup of the current row below relies on.
        const QSharedPointer<ContactMonitor> monitor = contactMonitorForUri(uri);
        if (monitor) {
            monitors.append(monitor);
        }
        model->appendRow(itemsFor(readContactRow(uri, monitor ? monitor->contact() : AbstractContact::Ptr())));
    }

    const QString name = shown ? shown->name() : QString();
    view->setAccessibleName(name.isEmpty() ? i18nc("@info:accessible", "Contacts") : i18nc("@info:accessible", "Contacts of %1", name));

    // Keeps the same contact current even if it moved: with B current in A, B, C, a new list B, C
    // makes row 0 current. If B itself is gone, indexOf() gives -1 and the first row takes over;
    // an empty list leaves no current row.
    int currentRow = uris.indexOf(current);
    if (currentRow < 0 && !uris.isEmpty()) {
        currentRow = 0;
    }
    if (currentRow >= 0) {
        view->setCurrentIndex(model->index(currentRow, NameColumn));
    }
    updateSeparateButton();
}

void PersonContactsViewPrivate::setHeaderLabels()
{
    model->setHorizontalHeaderLabels({i18nc("@title:column", "Name"), i18nc("@title:column the address book of a contact", "Source"),
                                      i18nc("@title:column", "E-mail")});
}

bool PersonContactsViewPrivate::canSeparate() const
{
    return model->rowCount() > 1 && view->currentIndex().isValid();
}

void PersonContactsViewPrivate::updateSeparateButton()
{
    const bool enabled = canSeparate();
    separateButton->setEnabled(enabled);
    separateAction->setEnabled(enabled);
}

// Shift+F10 opens the menu where the Menu key would: at the current row.
void PersonContactsViewPrivate::openContextMenu()
{
    // Works in viewport coordinates, then maps them to the view, which gets the event, and to the
    // screen. Without a current index the rectangle is invalid and the middle of the list serves
    // instead.
    const QRect row = view->visualRect(view->currentIndex());
    const QPoint position = row.isValid() ? row.center() : view->viewport()->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Keyboard, view->viewport()->mapTo(view, position), view->viewport()->mapToGlobal(position));
    QCoreApplication::sendEvent(view, &event);
}

PersonContactsView::PersonContactsView(QWidget *parent)
    : QWidget(parent)
    , d(std::make_unique<PersonContactsViewPrivate>())
{
    d->q = this;
    d->model = new QStandardItemModel(0, ColumnCount, this);
    d->setHeaderLabels();

    d->view = new QTreeView(this);
    d->view->setModel(d->model);
    d->view->setRootIsDecorated(false);
    d->view->setUniformRowHeights(true);
    d->view->setAllColumnsShowFocus(true);
    d->view->setSelectionMode(QAbstractItemView::SingleSelection);
    d->view->setSelectionBehavior(QAbstractItemView::SelectRows);
    d->view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    d->view->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    d->view->setAccessibleName(i18nc("@info:accessible", "Contacts"));

    const QString separateText = i18nc("@action:button take a contact out of its person", "Separate");
    const QString separateHint = i18nc("@info:tooltip", "Show the selected contact as a person of its own");
    d->separateAction = new QAction(separateText, d->view);
    d->separateAction->setShortcut(QKeySequence::Delete);
    // Delete acts just while the list itself has the focus, not elsewhere in the window.
    d->separateAction->setShortcutContext(Qt::WidgetShortcut);
    d->separateAction->setToolTip(separateHint);
    d->view->addAction(d->separateAction);
    d->view->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(d->separateAction, &QAction::triggered, this, &PersonContactsView::requestSeparate);
    auto *menuKey = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), d->view, nullptr, nullptr, Qt::WidgetShortcut);
    connect(menuKey, &QShortcut::activated, this, [this]() {
        d->openContextMenu();
    });

    d->separateButton = new QPushButton(separateText, this);
    d->separateButton->setToolTip(separateHint);
    d->separateButton->setAccessibleDescription(separateHint);
    connect(d->separateButton, &QPushButton::clicked, this, &PersonContactsView::requestSeparate);

    // Has to follow setModel(), which gives the view a new selection model, and the creation of
    // the button and action that the lambda switches.
    connect(d->view->selectionModel(), &QItemSelectionModel::currentChanged, this, [this]() {
        d->updateSeparateButton();
    });

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(d->separateButton);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(d->view);
    layout->addLayout(buttons);
    setFocusProxy(d->view);

    d->updateSeparateButton();
}

PersonContactsView::~PersonContactsView()
{
    // The lambdas reach into the record, which goes before the child widgets.
    QObject::disconnect(d->changedConnection);
    disconnect(d->view->selectionModel(), nullptr, this, nullptr);
}

QString PersonContactsView::personUri() const
{
    const PersonData *person = d->person();
    return person ? person->personUri() : QString();
}

QStringList PersonContactsView::contactUris() const
{
    QStringList uris;
    for (int row = 0; row < d->model->rowCount(); ++row) {
        uris.append(d->model->index(row, NameColumn).data(ContactUriRole).toString());
    }
    return uris;
}

QString PersonContactsView::currentContactUri() const
{
    return d->view->currentIndex().data(ContactUriRole).toString();
}

void PersonContactsView::setPerson(PersonData *person)
{
    d->follow(person);
    if (d->ownPerson && d->ownPerson.get() != person) {
        d->ownPerson.reset();
    }
}

void PersonContactsView::setPersonUri(const QString &personUri)
{
    auto person = personUri.isEmpty() ? nullptr : std::make_unique<PersonData>(personUri);
    // The former own person must live until follow() has let go of it; the assignment below then
    // deletes it.
    d->follow(person.get());
    d->ownPerson = std::move(person);
}

void PersonContactsView::requestSeparate()
{
    // Checked again because the slot is public and can be called while the button is disabled.
    if (d->canSeparate()) {
        Q_EMIT separateRequested(currentContactUri());
    }
}

}
