/*
 * Finds duplicate persons in a persons model, lists them as groups to tick, and merges the ticked
 * ones. setPersonsModel() starts one DuplicatesFinder job; its result is grouped, ordered by name
 * and turned into rows by listNextGroups(), in short slices through the event loop, until
 * finishListing() enables the OK button. A flat list and a tree made on demand show the same
 * groups, and a group number stored in each top row ties the two together for check marks and
 * removal. The top rows also carry their group's matches as item data, which merging and keeping
 * apart read back.
 */
#include <Orvel/mergedialog.h>

#include "contactsummary_p.h"
#include "duplicategroups_p.h"
#include <Orvel/mergedelegate.h>
#include "mergedialog_p.h"
#include "orvelwidgets_debug.h"

#include <Orvel/duplicatesfinder.h>
#include <Orvel/match.h>
#include <Orvel/matchessolver.h>
#include "orveli18n.h"
#include <Orvel/personmanager.h>
#include <Orvel/personsmodel.h>
#include <Orvel/pixmapsequence.h>
#include <Orvel/pixmapsequencewidget.h>

#include <QCollator>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace Orvel
{

// The widgets and models are children of the dialog or of its widgets, so nothing here deletes
// them. Rows waiting in plainRows and detailedRows have no model yet and are owned here until one
// takes them.
class MergeDialogPrivate
{
public:
    // A dialog destroyed in the middle of the listing still holds rows that no model has taken;
    // without this they would leak.
    ~MergeDialogPrivate()
    {
        dropPendingRows();
    }

    QStandardItem *itemForMatch(const Match &match, bool isGroup) const;
    void buildDetailedRows();
    QList<QStandardItem *> detailedGroupItems(const DuplicateGroup &group, int number) const;
    QList<QStandardItem *> detailedPersonItems(const QPersistentModelIndex &person, const QList<Match::MatchReason> &why) const;
    void ensureTree(QWidget *dialog);
    void showDetailedGroups(bool detailed);
    void syncCheckState(QStandardItem *changed);
    QAbstractItemView *activeView() const;
    QStandardItemModel *activeModel() const;
    QStandardItem *selectedGroup() const;
    void updateKeepApartButton();
    void keepSelectedGroupApart();
    QList<Match> checkedMatches() const;
    void listNextGroups(MergeDialog *dialog);
    // The rows made but not yet listed, when the listing stops early.
    void dropPendingRows();
    void finishListing(MergeDialog *dialog);
    void fitColumns(MergeDialog *dialog);
    void showProgress(bool searching);

    // Not owned: the pointer turns null when the model is destroyed, so it has to be tested before
    // use, as emailsOf() does.
    QPointer<PersonsModel> personsModel;
    // As a merge makes them: persons joined by a chain of matches are one group.
    QList<DuplicateGroup> groups;
    // True once the listing has ended. ensureTree() reads it to decide whether a new tree can be
    // filled at once.
    bool searched = false;
    QListView *view = nullptr;
    // Null until finishListing(), so code that runs during the listing has to test it.
    MergeDelegate *delegate = nullptr;
    QStandardItemModel *model = nullptr;
    // The finder deletes itself once it has finished; afterwards this only records that the
    // one search of the dialog was launched.
    DuplicatesFinder *duplicatesFinder = nullptr;
    PixmapSequenceWidget *busyIndicator = nullptr;
    // Kept so that setPersonsModel() can cut the link to the previous model before it takes
    // another.
    QMetaObject::Connection initializedConnection;
    QDialogButtonBox *buttons = nullptr;
    DuplicatesFinder::Rules rules = DuplicatesFinder::ExactName;
    // Made on the first offer only, so that a dialog that never offers it has the plain buttons.
    QPushButton *keepApartButton = nullptr;
    bool detailedGroups = false;
    // The review tree and its rows, made on the first setDetailedGroups(true).
    QTreeView *tree = nullptr;
    QStandardItemModel *detailedModel = nullptr;
    bool syncingChecks = false;
    // "Searching…" and how far the listing of the groups has come, under the list.
    QWidget *progress = nullptr;
    QLabel *progressLabel = nullptr;
    QProgressBar *progressBar = nullptr;
    // The groups are listed a slice at a time, so that a large address book never freezes the
    // window: first the rows of each group are made (the slow part: addresses, sources,
    // pictures), then they are added to the models, the review tree's in name order.
    bool listing = false;
    // How many groups have their rows made. It runs to groups.size() before nextRow leaves 0.
    int nextGroup = 0;
    // The position in plainOrder and detailedOrder up to which rows have been handed to the
    // models.
    int nextRow = 0;
    QVector<QStandardItem *> plainRows; // by group number
    QVector<QList<QStandardItem *>> detailedRows; // by group number
    QList<int> detailedOrder; // group numbers in the review tree's order
    QList<int> plainOrder; // group numbers in the list's order, by name as text
};

namespace
{
// Accepts the three types a photo may come in. Any other value, an invalid one included, gives a
// warning in the log and an empty icon, so the row is still made.
QIcon iconForDecoration(const QVariant &decoration)
{
    switch (decoration.userType()) {
    case QMetaType::QIcon:
        return decoration.value<QIcon>();
    case QMetaType::QPixmap:
        return QIcon(decoration.value<QPixmap>());
    case QMetaType::QImage:
        return QIcon(QPixmap::fromImage(decoration.value<QImage>()));
    default:
        qCWarning(ORVEL_WIDGETS_LOG) << "unknown decoration type" << decoration.typeName();
        return QIcon();
    }
}

// The order is shared by the header labels in ensureTree() and by the texts listed in
// detailedGroupItems() and detailedPersonItems(); a column moved here has to move there too. The
// last entry is the number of columns.
enum DetailedColumn {
    PersonColumn,
    EmailColumn,
    SourceColumn,
    ReasonColumn,
    DetailedColumnCount,
};

// Why each person of a group was found, in one pass over its matches.
QHash<QPersistentModelIndex, QList<Match::MatchReason>> reasonsByPerson(const QList<Match> &matches)
{
    QHash<QPersistentModelIndex, QList<Match::MatchReason>> reasons;
    for (const Match &match : matches) {
        // Both persons of a match get its reasons, without repeats and in the order first met:
        // with A-B found for one reason and A-C for another, A ends up with two reasons, B and C
        // with one each.
        for (const QPersistentModelIndex &person : {match.firstIndex, match.secondIndex}) {
            QList<Match::MatchReason> &own = reasons[person];
            for (Match::MatchReason reason : match.reasons) {
                if (!own.contains(reason)) {
                    own.append(reason);
                }
            }
        }
    }
    return reasons;
}

// A reason without a text is left out rather than joined as a blank. The result is empty when none
// has a text, and callers test for that to drop the whole part with its separator.
QString reasonsText(const QList<Match::MatchReason> &reasons)
{
    QStringList texts;
    for (Match::MatchReason reason : reasons) {
        const QString text = reasonText(reason);
        if (!text.isEmpty()) {
            texts.append(text);
        }
    }
    return texts.join(i18nc("separates reasons of a match", ", "));
}

QString reasonsText(const QList<Match> &matches)
{
    return reasonsText(distinctReasons(matches));
}

QString personsCountText(int count)
{
    return i18nc("@item the number of persons in a group of duplicates", "%1 persons", count);
}

QString groupAccessibleText(const DuplicateGroup &group)
{
    // value(0) gives an invalid index for a group without persons, and so an empty name, where
    // first() would not be allowed.
    const QString name = group.persons.value(0).data(PersonsModel::FormattedNameRole).toString();
    const QString reasons = reasonsText(group.matches);
    if (reasons.isEmpty()) {
        return i18nc("@info:accessible name of the first person, number of persons", "%1, %2", name, personsCountText(group.persons.size()));
    }
    return i18nc("@info:accessible name of the first person, number of persons, reasons", "%1, %2, %3", name,
                 personsCountText(group.persons.size()), reasons);
}

QString groupAccessibleDescription(const DuplicateGroup &group)
{
    QStringList names;
    for (const QPersistentModelIndex &person : group.persons) {
        names.append(person.data(PersonsModel::FormattedNameRole).toString());
    }
    return i18nc("@info:accessible the names of the persons of a group", "Suggested as one person: %1",
                 names.join(i18nc("separates names", ", ")));
}

QStringList emailsOf(const PersonsModel *model, const QPersistentModelIndex &person)
{
    // Without a model the person simply has no addresses, and the row is made all the same.
    return model ? distinctTexts(model->contactCustomProperty(person, AbstractContact::AllEmailsProperty)) : QStringList();
}

QStringList sourcesOf(const QPersistentModelIndex &person)
{
    const QString personUri = person.data(PersonsModel::PersonUriRole).toString();
    QStringList contactUris = PersonManager::instance()->contactsForPersonUri(personUri);
    // With no contacts recorded for the person, its own URI is taken as the one contact, so that
    // the row still has a source to show.
    if (contactUris.isEmpty()) {
        contactUris.append(personUri);
    }
    QStringList sources;
    for (const QString &uri : qAsConst(contactUris)) {
        const QString source = sourceOfContactUri(uri);
        // Several contacts from one address book name it once.
        if (!source.isEmpty() && !sources.contains(source)) {
            sources.append(source);
        }
    }
    return sources;
}

// Packs the matches as a list of variants so that an item can carry them in a role; matchesOf() is
// the way back, and the two have to change together.
QVariantList matchesVariant(const QList<Match> &matches)
{
    QVariantList list;
    for (const Match &match : matches) {
        list.append(QVariant::fromValue(match));
    }
    return list;
}

// Gives an empty list for an item without the role, such as a child row, which has a single match
// in ItemMatchRole instead.
QList<Match> matchesOf(const QStandardItem *group)
{
    QList<Match> matches;
    const QVariantList list = group->data(GroupMatchesRole).toList();
    for (const QVariant &match : list) {
        matches.append(match.value<Match>());
    }
    return matches;
}
}

// Makes one row of the flat list. A group row stands for the first person of the match, a child
// row for the second, the suggested duplicate. The caller owns the item until it is appended to a
// parent.
QStandardItem *MergeDialogPrivate::itemForMatch(const Match &match, bool isGroup) const
{
    auto *item = new QStandardItem;
    item->setCheckable(true);
    item->setCheckState(Qt::Unchecked);
    // Fixed when the row is made: a later MergeDelegate::setDecorationSize() changes the photos
    // painted but not the size stored here.
    item->setSizeHint(MergeDelegate::pictureSize());
    item->setData(true, ExtendableItemDelegate::ShowExtensionIndicatorRole);

    const QPersistentModelIndex &person = isGroup ? match.firstIndex : match.secondIndex;
    const QString name = person.data(PersonsModel::FormattedNameRole).toString();
    // A child row carries its own match and reasons. A group row gets its matches, number and
    // accessible texts from listNextGroups().
    if (!isGroup) {
        item->setData(QVariant::fromValue(match), ItemMatchRole);
        const QString reasons = reasonsText({match});
        item->setData(reasons.isEmpty() ? name : i18nc("@info:accessible person name, reasons of the match", "%1, %2", name, reasons),
                      Qt::AccessibleTextRole);
    }
    item->setData(name, Qt::DisplayRole);
    item->setData(iconForDecoration(person.data(PersonsModel::PhotoRole)), Qt::DecorationRole);
    return item;
}

// The review tree lists the groups by their first person's name, as the locale sorts names.
static QList<int> nameOrder(const QList<DuplicateGroup> &groups)
{
    // The sort keys are computed once for each group, so that the many comparisons of the sort
    // need not collate the names again. They stay in place by group number while only the numbers
    // are sorted: the names Carl, Anna, Bob give the order 1, 2, 0.
    QCollator collator;
    QVector<QCollatorSortKey> keys;
    keys.reserve(groups.size());
    QList<int> order;
    order.reserve(groups.size());
    for (int number = 0; number < groups.size(); ++number) {
        keys.append(collator.sortKey(groups.at(number).persons.first().data(PersonsModel::FormattedNameRole).toString()));
        order.append(number);
    }
    // Equal names keep the groups' order.
    std::sort(order.begin(), order.end(), [&keys](int a, int b) {
        const int compared = keys.at(a).compare(keys.at(b));
        return compared < 0 || (compared == 0 && a < b);
    });
    return order;
}

// Fills the tree in one go, for a tree that was made too late to take part in the sliced listing.
// The list has to be complete by then, since its rows decide which groups the tree gets.
void MergeDialogPrivate::buildDetailedRows()
{
    detailedModel->removeRows(0, detailedModel->rowCount());
    const QList<int> order = nameOrder(groups);

    // The list may have lost groups already (kept apart): the tree shows the same ones.
    QSet<int> listed;
    for (int row = 0; row < model->rowCount(); ++row) {
        listed.insert(model->item(row)->data(GroupNumberRole).toInt());
    }
    for (int number : qAsConst(order)) {
        if (!listed.contains(number)) {
            continue;
        }
        const DuplicateGroup &group = groups.at(number);
        QList<QStandardItem *> row = detailedGroupItems(group, number);
        const auto reasons = reasonsByPerson(group.matches);
        for (const QPersistentModelIndex &person : group.persons) {
            row.first()->appendRow(detailedPersonItems(person, reasons.value(person)));
        }
        detailedModel->appendRow(row);
    }
    // The new group rows start unchecked, so the checks already made in the list are copied over
    // to them.
    for (int row = 0; row < model->rowCount(); ++row) {
        syncCheckState(model->item(row));
    }
    // With a current row from the start, the keyboard and the keep-apart button have a group to
    // work on.
    if (detailedModel->rowCount() > 0) {
        tree->setCurrentIndex(detailedModel->index(0, PersonColumn));
    }
}

// Makes the top row of a group, one item for each column. A group of three whose first person is
// Anna reads "Anna (3 persons)", with its reasons in the last column; e-mail and source stay
// empty, as they belong to the persons below.
QList<QStandardItem *> MergeDialogPrivate::detailedGroupItems(const DuplicateGroup &group, int number) const
{
    const QString name = group.persons.first().data(PersonsModel::FormattedNameRole).toString();
    const QString count = personsCountText(group.persons.size());
    const QString accessibleText = groupAccessibleText(group);
    const QString description = groupAccessibleDescription(group);

    QList<QStandardItem *> items;
    for (const QString &text : {i18nc("@item name of a group's first person, number of persons", "%1 (%2)", name, count), QString(),
                                QString(), reasonsText(group.matches)}) {
        auto *item = new QStandardItem(text);
        item->setEditable(false);
        item->setData(accessibleText, Qt::AccessibleTextRole);
        item->setData(description, Qt::AccessibleDescriptionRole);
        items.append(item);
    }
    // Check box, matches and number are on the first column's item alone, so code that starts from
    // another column has to go to column 0 first, as selectedGroup() does.
    QStandardItem *first = items.first();
    first->setCheckable(true);
    first->setCheckState(Qt::Unchecked);
    first->setData(matchesVariant(group.matches), GroupMatchesRole);
    first->setData(number, GroupNumberRole);
    return items;
}

// Makes the row of one person below its group. It has neither check box nor group number:
// syncCheckState() passes over it, and selectedGroup() climbs to its parent.
QList<QStandardItem *> MergeDialogPrivate::detailedPersonItems(const QPersistentModelIndex &person, const QList<Match::MatchReason> &why) const
{
    const QString name = person.data(PersonsModel::FormattedNameRole).toString();
    const QString emails = emailsOf(personsModel, person).join(i18nc("separates e-mail addresses", ", "));
    const QString sources = sourcesOf(person).join(i18nc("separates address books", ", "));
    const QString reasons = reasonsText(why);

    // What the row shows, in its order, and nothing it does not show: a reader and a sighted
    // user learn the same of the person.
    QStringList parts{name};
    if (!emails.isEmpty()) {
        parts.append(emails);
    }
    if (!sources.isEmpty()) {
        parts.append(i18nc("@info:accessible the address books of a person", "from %1", sources));
    }
    if (!reasons.isEmpty()) {
        parts.append(reasons);
    }
    const QString accessibleText = parts.join(i18nc("separates parts of an accessible text", ", "));

    QList<QStandardItem *> items;
    for (const QString &text : {name, emails, sources, reasons}) {
        auto *item = new QStandardItem(text);
        item->setEditable(false);
        // Each cell carries the text of the whole row, so that a screen reader says the same
        // whichever column it is on.
        item->setData(accessibleText, Qt::AccessibleTextRole);
        items.append(item);
    }
    items.first()->setIcon(iconForDecoration(person.data(PersonsModel::PhotoRole)));
    return items;
}

// Makes the tree and its model on the first call and returns at once on later ones. It needs the
// list already in the dialog's vertical layout, because the tree is placed relative to it.
void MergeDialogPrivate::ensureTree(QWidget *dialog)
{
    if (tree) {
        return;
    }
    detailedModel = new QStandardItemModel(0, DetailedColumnCount, dialog);
    detailedModel->setHorizontalHeaderLabels({i18nc("@title:column", "Person"), i18nc("@title:column", "E-mail"),
                                              i18nc("@title:column the address books of a person", "Source"),
                                              i18nc("@title:column why persons look the same", "Why")});
    tree = new QTreeView(dialog);
    tree->setModel(detailedModel);
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree->setAllColumnsShowFocus(true);
    tree->setIconSize(MergeDelegate::decorationSize());
    // Addresses take the room that is left, so that a long one never pushes the sources and
    // the reasons out of sight.
    tree->header()->setStretchLastSection(false);
    tree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Column 1 is EmailColumn.
    tree->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    tree->setTextElideMode(Qt::ElideMiddle);
    tree->setAccessibleName(i18nc("@info:accessible", "Suggested duplicates"));
    tree->setAccessibleDescription(
        i18nc("@info:accessible", "Space checks a group for merging, Right shows its persons, Enter merges the checked groups"));
    tree->hide();
    auto *layout = qobject_cast<QVBoxLayout *>(dialog->layout());
    // Placed right below the list: showDetailedGroups() shows one and hides the other, so they
    // take turns in the same spot.
    layout->insertWidget(layout->indexOf(view) + 1, tree);
    // Made after the buttons; in the focus chain it belongs before them, as the list does.
    QWidget::setTabOrder(view, tree);

    // Both models report to the same method, which works out the other one from the item. Without
    // a tree there is nothing to keep in step, so the list is connected here too and not in the
    // constructor.
    QObject::connect(detailedModel, &QStandardItemModel::itemChanged, dialog, [this](QStandardItem *item) {
        syncCheckState(item);
    });
    QObject::connect(model, &QStandardItemModel::itemChanged, dialog, [this](QStandardItem *item) {
        syncCheckState(item);
    });
    // The matching connection for the list is in setKeepApartOffered(). As the method called does
    // nothing without a button, tree and button can be made in either order.
    QObject::connect(tree->selectionModel(), &QItemSelectionModel::currentChanged, dialog, [this]() {
        updateKeepApartButton();
    });
    // Otherwise the tree stays empty for now: listNextGroups() fills it if the search result is
    // still to come, finishListing() if the listing is already under way.
    if (searched) {
        buildDetailedRows();
    }
}

void MergeDialogPrivate::showDetailedGroups(bool detailed)
{
    // Set before the rest, because activeView() and updateKeepApartButton() read it to tell which
    // look is in use.
    detailedGroups = detailed;
    view->setVisible(!detailed);
    if (tree) {
        tree->setVisible(detailed);
    }
    activeView()->setFocus();
    updateKeepApartButton();
}

// A group checked in one look is checked in the other.
void MergeDialogPrivate::syncCheckState(QStandardItem *changed)
{
    // Passes over the call that its own change causes, changes made before there is a tree, rows
    // of single persons, and the items of a group's other columns, which have no group number.
    if (syncingChecks || !detailedModel || changed->parent() || !changed->data(GroupNumberRole).isValid()) {
        return;
    }
    QStandardItemModel *other = changed->model() == model ? detailedModel : model;
    const QVariant number = changed->data(GroupNumberRole);
    // setCheckState() makes the other model emit itemChanged at once, which leads back into this
    // method; the flag ends that inner call.
    syncingChecks = true;
    for (int row = 0; row < other->rowCount(); ++row) {
        QStandardItem *item = other->item(row);
        // The two looks sort by different rules, so the same group may be in different rows; the
        // group number is what identifies it.
        if (item->data(GroupNumberRole) == number && item->checkState() != changed->checkState()) {
            item->setCheckState(changed->checkState());
        }
    }
    syncingChecks = false;
}

QAbstractItemView *MergeDialogPrivate::activeView() const
{
    return detailedGroups && tree ? static_cast<QAbstractItemView *>(tree) : view;
}

QStandardItemModel *MergeDialogPrivate::activeModel() const
{
    return detailedGroups && detailedModel ? detailedModel : model;
}

// Goes by the current row, not by the check marks. In the tree a person stands for the group above
// it, and any column leads to column 0, where the group's data is. Null when no row is current.
QStandardItem *MergeDialogPrivate::selectedGroup() const
{
    QModelIndex current = activeView()->currentIndex();
    if (detailedGroups && current.parent().isValid()) {
        current = current.parent();
    }
    current = current.siblingAtColumn(0);
    return current.isValid() && !current.parent().isValid() ? activeModel()->itemFromIndex(current) : nullptr;
}

void MergeDialogPrivate::updateKeepApartButton()
{
    // There is no button until it has been offered once.
    if (keepApartButton) {
        keepApartButton->setEnabled(activeView()->isEnabled() && selectedGroup());
    }
}

// Reads the look in use alone, since syncCheckState() keeps the other one equal. Just the top rows
// are asked, and a checked group hands over all its matches: three persons joined by two matches
// add two.
QList<Match> MergeDialogPrivate::checkedMatches() const
{
    QList<Match> matches;
    const QStandardItemModel *rows = activeModel();
    for (int row = 0; row < rows->rowCount(); ++row) {
        const QStandardItem *group = rows->item(row);
        if (group->checkState() == Qt::Checked) {
            matches += matchesOf(group);
        }
    }
    return matches;
}

// Every match of the group is one decision; the group leaves the list once all are recorded.
void MergeDialogPrivate::keepSelectedGroupApart()
{
    QStandardItem *group = selectedGroup();
    if (!group) {
        return;
    }
    bool recorded = true;
    const QList<Match> matches = matchesOf(group);
    for (const Match &match : matches) {
        const QString first = match.firstIndex.data(PersonsModel::PersonUriRole).toString();
        const QString second = match.secondIndex.data(PersonsModel::PersonUriRole).toString();
        // The call stands to the left of &&, so that it is made for each match even after one has
        // failed; the other way round, the first failure would skip the rest.
        recorded = PersonManager::instance()->keepApart(first, second) && recorded;
    }
    // The group stays listed when a decision could not be recorded, so that the button can be
    // pressed again. Those already recorded are not taken back.
    if (!recorded) {
        return;
    }
    // Copied before any row goes: removeRow() deletes the item that group points to, and the
    // number is still needed to find the row in the other model.
    const QVariant number = group->data(GroupNumberRole);
    for (QStandardItemModel *rows : {model, detailedModel}) {
        // Runs from the last row up, so that a removal does not shift rows still to be visited. A
        // tree model not made yet starts at -1 and is skipped.
        for (int row = rows ? rows->rowCount() - 1 : -1; row >= 0; --row) {
            const QModelIndex index = rows->index(row, 0);
            if (index.data(GroupNumberRole) != number) {
                continue;
            }
            // The extension is closed while the index still points to the row; after removeRow()
            // it could no longer be used to name it.
            if (rows == model && delegate && delegate->isExtended(index)) {
                delegate->contractItem(index);
            }
            rows->removeRow(row);
        }
    }
    updateKeepApartButton();
}

MergeDialog::MergeDialog(QWidget *parent)
    : QDialog(parent)
    , d(std::make_unique<MergeDialogPrivate>())
{
    setWindowTitle(i18n("Duplicates Manager"));
    auto *layout = new QVBoxLayout(this);
    setMinimumSize(450, 350);

    d->model = new QStandardItemModel(this);
    d->view = new QListView(this);
    d->view->setModel(d->model);
    d->view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    d->view->setAccessibleName(i18nc("@info:accessible", "Suggested duplicates"));

    auto *label = new QLabel(i18n("Select contacts to be merged"), this);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    d->buttons = buttons;
    connect(buttons, &QDialogButtonBox::accepted, this, &MergeDialog::onMergeButtonClicked);
    connect(buttons, &QDialogButtonBox::rejected, this, &MergeDialog::reject);

    d->busyIndicator = new PixmapSequenceWidget(this);
    d->busyIndicator->setSequence(PixmapSequence(QStringLiteral("process-working"), 22));
    d->busyIndicator->setInterval(100);
    d->busyIndicator->setAccessibleName(i18nc("@info:accessible", "Working"));
    d->busyIndicator->hide();

    // Later additions find their place by these widgets: the tree goes right after the list, the
    // progress row right before the busy indicator.
    layout->addWidget(label);
    layout->addWidget(d->view);
    layout->addWidget(d->busyIndicator);
    layout->addWidget(buttons);
}

// Defined here, where MergeDialogPrivate is a complete type, as its smart pointer needs for
// deleting it.
MergeDialog::~MergeDialog() = default;

// To be called before setPersonsModel(), which may launch the search at once: the finder gets the
// rules at launch, and a later change does not reach it.
void MergeDialog::setRules(DuplicatesFinder::Rules rules)
{
    d->rules = rules;
}

DuplicatesFinder::Rules MergeDialog::rules() const
{
    return d->rules;
}

void MergeDialog::setKeepApartOffered(bool offered)
{
    // The button is made and connected once; later calls just show or hide it.
    if (offered && !d->keepApartButton) {
        d->keepApartButton = d->buttons->addButton(i18nc("@action:button", "Not the Same Person"), QDialogButtonBox::ActionRole);
        d->keepApartButton->setToolTip(i18nc("@info:tooltip", "Never suggest the persons of the selected group as duplicates again"));
        connect(d->keepApartButton, &QPushButton::clicked, this, [this]() {
            d->keepSelectedGroupApart();
        });
        connect(d->view->selectionModel(), &QItemSelectionModel::currentChanged, this, [this]() {
            d->updateKeepApartButton();
        });
        d->updateKeepApartButton();
    }
    if (d->keepApartButton) {
        d->keepApartButton->setVisible(offered);
    }
}

bool MergeDialog::isKeepApartOffered() const
{
    // isHidden() tells whether the button itself was hidden. isVisible() would also be false as
    // long as the dialog is not on screen.
    return d->keepApartButton && !d->keepApartButton->isHidden();
}

void MergeDialog::setDetailedGroups(bool detailed)
{
    // The tree has to exist before the look is switched to it. Switching back merely hides it, so
    // its rows and its current row are kept.
    if (detailed) {
        d->ensureTree(this);
    }
    d->showDetailedGroups(detailed);
}

bool MergeDialog::detailedGroups() const
{
    return d->detailedGroups;
}

void MergeDialog::setPersonsModel(PersonsModel *model)
{
    // Only the model under review may start the search.
    disconnect(d->initializedConnection);
    d->personsModel = model;
    if (model) {
        // Tried at once for a model that already has rows. For one still empty this call just logs
        // the warning, and modelInitialized starts the search later.
        searchForDuplicates();
        d->initializedConnection = connect(model, &PersonsModel::modelInitialized, this, &MergeDialog::searchForDuplicates);
    }
}

void MergeDialog::searchForDuplicates()
{
    // The finder pointer is not reset after the search, so a second modelInitialized signal starts
    // no second search. Here it is compared with null but not followed, as the finder may be gone.
    if (!d->personsModel || d->personsModel->rowCount() == 0 || d->duplicatesFinder) {
        qCWarning(ORVEL_WIDGETS_LOG) << "MergeDialog failed to launch the duplicates research";
        return;
    }
    d->duplicatesFinder = new DuplicatesFinder(d->personsModel);
    d->duplicatesFinder->setRules(d->rules);
    connect(d->duplicatesFinder, &Job::result, this, &MergeDialog::searchForDuplicatesFinished);
    d->duplicatesFinder->start();
    d->showProgress(true);
}

void MergeDialog::searchForDuplicatesFinished(Job *)
{
    // Read here, while the finder still exists.
    d->groups = groupDuplicates(d->duplicatesFinder->results());
    // One empty slot for each group. A null slot does no harm if the listing stops early, since
    // deleting null does nothing.
    d->plainRows = QVector<QStandardItem *>(d->groups.size(), nullptr);
    d->detailedRows.clear();
    // A tree that exists by now is filled along with the list. Otherwise detailedRows stays empty,
    // which tells finishListing() to fill a tree made in the meantime.
    if (d->tree) {
        d->detailedRows.resize(d->groups.size());
        d->detailedOrder = nameOrder(d->groups);
    }
    // The order sortChildren() would give the list: by name, the same names in group order.
    d->plainOrder.clear();
    QStringList names;
    for (int number = 0; number < d->groups.size(); ++number) {
        d->plainOrder.append(number);
        names.append(d->groups.at(number).persons.first().data(PersonsModel::FormattedNameRole).toString());
    }
    // Compares the plain character codes, unlike nameOrder(): "Zoe" comes before "anna" here,
    // because capital letters have the lower codes. The group number decides between equal names,
    // as std::sort() does not keep their order by itself.
    std::sort(d->plainOrder.begin(), d->plainOrder.end(), [&names](int a, int b) {
        return names.at(a) < names.at(b) || (names.at(a) == names.at(b) && a < b);
    });
    d->nextGroup = 0;
    d->nextRow = 0;
    d->listing = true;
    d->showProgress(false);
    d->listNextGroups(this);
}

namespace
{
// How long one slice of the listing may hold the event loop.
constexpr qint64 ListingSliceMs = 10;
}

// Does one slice of the listing and queues the next. The first phase makes the rows of each group,
// the second appends them in sorted order; nextGroup and nextRow carry the position from one slice
// to the next.
void MergeDialogPrivate::listNextGroups(MergeDialog *dialog)
{
    // A slice may already be queued when onMergeButtonClicked() clears the flag; it must not go on
    // with rows that have been dropped.
    if (!listing) {
        return;
    }
    QElapsedTimer slice;
    slice.start();
    const bool detailed = detailedModel && !detailedRows.isEmpty();
    // The rows are made before any is shown: the models take them in their own order.
    for (; nextGroup < groups.size() && slice.elapsed() < ListingSliceMs; ++nextGroup) {
        const DuplicateGroup &group = groups.at(nextGroup);
        // first() requires a group to have at least one match.
        QStandardItem *row = itemForMatch(group.matches.first(), true);
        row->setData(matchesVariant(group.matches), GroupMatchesRole);
        row->setData(nextGroup, GroupNumberRole);
        row->setData(groupAccessibleText(group), Qt::AccessibleTextRole);
        row->setData(groupAccessibleDescription(group), Qt::AccessibleDescriptionRole);
        // One child for each match: the delegate reads photos and reasons from these rows.
        for (const Match &match : group.matches) {
            row->appendRow(itemForMatch(match, false));
        }
        plainRows[nextGroup] = row;
        if (detailed) {
            QList<QStandardItem *> items = detailedGroupItems(group, nextGroup);
            const auto reasons = reasonsByPerson(group.matches);
            for (const QPersistentModelIndex &person : group.persons) {
                items.first()->appendRow(detailedPersonItems(person, reasons.value(person)));
            }
            detailedRows[nextGroup] = items;
        }
    }
    // Waits until each group has its rows, since the sorted order may ask for the last group
    // first. The clock is tested between groups, not within one, so a very large group can make
    // its slice longer than the limit.
    if (nextGroup == groups.size()) {
        for (; nextRow < groups.size() && slice.elapsed() < ListingSliceMs; ++nextRow) {
            const int plainNumber = plainOrder.at(nextRow);
            model->invisibleRootItem()->appendRow(plainRows.at(plainNumber));
            // The model owns the row from here on; the null keeps dropPendingRows() from deleting
            // it as well.
            plainRows[plainNumber] = nullptr;
            if (detailed) {
                const int number = detailedOrder.at(nextRow);
                detailedModel->appendRow(detailedRows.at(number));
                detailedRows[number].clear();
                if (nextRow == 0) {
                    tree->setCurrentIndex(detailedModel->index(0, PersonColumn));
                }
            }
        }
    }
    // Each group counts twice, once made and once appended: of 50 groups, 50 made and 20 appended
    // give 70 out of 100.
    progressBar->setValue(nextGroup + nextRow);
    if (nextRow < groups.size()) {
        // The zero timer lets the event loop handle input and painting before the next slice. With
        // the dialog as its context, the call is dropped if the dialog is destroyed first.
        QTimer::singleShot(0, dialog, [this, dialog]() {
            listNextGroups(dialog);
        });
        return;
    }
    // Without any groups both loops are skipped and the first call gets here directly.
    finishListing(dialog);
}

// Slots already handed to a model are null or empty lists, and deleting an item deletes its
// children with it, so this can run at any point of the listing and finds nothing to delete after
// its end.
void MergeDialogPrivate::dropPendingRows()
{
    qDeleteAll(plainRows);
    plainRows.clear();
    for (const QList<QStandardItem *> &items : qAsConst(detailedRows)) {
        qDeleteAll(items);
    }
    detailedRows.clear();
}

void MergeDialogPrivate::finishListing(MergeDialog *dialog)
{
    listing = false;
    searched = true;
    if (tree && detailedRows.isEmpty()) {
        // The review tree came after the search began: it lists the groups now, all at once.
        buildDetailedRows();
    }
    // Cleared without deleting, as the models own all the rows by now. This has to follow the test
    // above, which takes an empty detailedRows to mean a tree still to be filled.
    detailedRows.clear();
    plainRows.clear();
    progress->hide();
    buttons->button(QDialogButtonBox::Ok)->setEnabled(true);
    updateKeepApartButton();

    // Made once, with all the rows in place, and owned by the view.
    delegate = new MergeDelegate(view);
    view->setItemDelegate(delegate);
    QObject::connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, delegate, &MergeDelegate::onSelectedContactsChanged);
    QObject::connect(view, &QAbstractItemView::doubleClicked, delegate, &MergeDelegate::onClickContactParent);
    // Measuring the columns lays the whole tree out: a step of its own.
    QTimer::singleShot(0, dialog, [this, dialog]() {
        fitColumns(dialog);
    });
}

// Wide enough for every column of the review but the addresses, which elide, and for the
// addresses too where the screen has room: no sideways scrolling to see sources and reasons.
void MergeDialogPrivate::fitColumns(MergeDialog *dialog)
{
    // There is nothing to measure without a tree in use and rows in it; the window then keeps its
    // width.
    if (!tree || !detailedGroups || detailedModel->rowCount() == 0) {
        return;
    }
    int columns = 0;
    for (int column = 0; column < DetailedColumnCount; ++column) {
        // The cast is needed because QTreeView makes sizeHintForColumn() protected, while it is
        // public in QAbstractItemView. The header counts too, so that a short column still shows
        // its title.
        const int content = qMax(static_cast<QAbstractItemView *>(tree)->sizeHintForColumn(column), tree->header()->sectionSizeHint(column));
        // Addresses elide: more than 320 pixels of them would crowd out the rest.
        columns += column == EmailColumn ? qMin(content, 320) : content;
    }
    // Around the columns: the dialog's margins, the tree's frame and its scroll bar.
    const int wanted = columns + dialog->width() - tree->viewport()->width() + (tree->verticalScrollBar()->isVisible() ? 0 : tree->verticalScrollBar()->sizeHint().width());
    const QScreen *screen = dialog->screen();
    const int room = screen ? screen->availableGeometry().width() : wanted;
    // With columns of 150, 500, 100 and 130 pixels, the addresses count as 320, which makes 700. A
    // dialog 450 wide around a viewport of 420 adds 30, a hidden scroll bar of 15 brings it to
    // 745. A screen with 1280 pixels allows that, one with 720 cuts it to 720.
    const int width = qMin(wanted, room);
    // The window is widened but not narrowed, so a larger size is kept.
    if (width > dialog->width()) {
        dialog->resize(width, dialog->height());
    }
}

// Called with true when the search starts and with false when the listing does; the second call
// reuses the widgets of the first.
void MergeDialogPrivate::showProgress(bool searching)
{
    if (!progress) {
        // Made with the search, above the buttons, as the review tree is made when asked for.
        auto *dialog = buttons->parentWidget();
        progress = new QWidget(dialog);
        progress->setObjectName(QStringLiteral("searchProgress"));
        auto *progressLayout = new QHBoxLayout(progress);
        progressLayout->setContentsMargins(0, 0, 0, 0);
        progressLabel = new QLabel(progress);
        progressLabel->setObjectName(QStringLiteral("searchProgressLabel"));
        progressBar = new QProgressBar(progress);
        progressBar->setTextVisible(false);
        progressLayout->addWidget(progressLabel);
        progressLayout->addWidget(progressBar, 1);
        auto *layout = qobject_cast<QVBoxLayout *>(dialog->layout());
        layout->insertWidget(layout->indexOf(busyIndicator), progress);
    }
    progressLabel->setText(searching ? i18nc("@info the duplicates search is under way", "Searching…")
                                     : i18nc("@info the groups of duplicates are being listed", "Listing the groups…"));
    // A range from 0 to 0 makes QProgressBar show a busy bar without an end, as the search does
    // not report how far it is.
    progressBar->setRange(0, searching ? 0 : 2 * groups.size());
    progressBar->setValue(0);
    progressBar->setAccessibleName(progressLabel->text());
    progress->show();
    // Nothing to merge until the groups are there.
    buttons->button(QDialogButtonBox::Ok)->setEnabled(false);
}

void MergeDialog::onMergeButtonClicked()
{
    // What is checked is merged; the groups not yet listed are not.
    d->listing = false;
    d->dropPendingRows();
    if (d->progress) {
        d->progress->hide();
    }
    // The checked matches are collected before the job starts, and the signal is connected before
    // start(), so that a job that finishes quickly still closes the dialog.
    auto *solver = new MatchesSolver(d->checkedMatches(), d->personsModel, this);
    connect(solver, &Job::finished, this, &QDialog::accept);
    solver->start();

    d->busyIndicator->show();
    d->view->setEnabled(false);
    if (d->tree) {
        d->tree->setEnabled(false);
    }
    // Comes after the views are disabled, because the button takes its state from the view in use.
    d->updateKeepApartButton();
}

}
