#include <Orvel/mergedialog.h>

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

#include <QDialogButtonBox>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace Orvel
{

class MergeDialogPrivate
{
public:
    void buildRows(const QList<Match> &matches);
    QStandardItem *itemForMatch(const Match &match, bool isGroup) const;
    QStandardItem *selectedGroup() const;
    void updateKeepApartButton();
    void keepSelectedGroupApart();

    QPointer<PersonsModel> personsModel;
    QListView *view = nullptr;
    MergeDelegate *delegate = nullptr;
    QStandardItemModel *model = nullptr;
    // The finder deletes itself once it has finished; afterwards this only records that the
    // one search of the dialog was launched.
    DuplicatesFinder *duplicatesFinder = nullptr;
    PixmapSequenceWidget *busyIndicator = nullptr;
    QMetaObject::Connection initializedConnection;
    QDialogButtonBox *buttons = nullptr;
    DuplicatesFinder::Rules rules = DuplicatesFinder::ExactName;
    // Made on the first offer only, so that a dialog that never offers it has the plain buttons.
    QPushButton *keepApartButton = nullptr;
    bool detailedGroups = false;
};

namespace
{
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
}

void MergeDialogPrivate::buildRows(const QList<Match> &matches)
{
    // A person reached as the second of a match joins the group of the match's first person.
    QHash<QPersistentModelIndex, QPersistentModelIndex> groupKeys;
    QHash<QPersistentModelIndex, QList<Match>> groups;
    QList<QPersistentModelIndex> groupOrder;
    for (const Match &match : matches) {
        const QPersistentModelIndex key = groupKeys.value(match.firstIndex, match.firstIndex);
        auto group = groups.find(key);
        if (group == groups.end()) {
            groups.insert(key, {match});
            groupOrder.append(key);
        } else {
            group->append(match);
        }
        groupKeys.insert(match.secondIndex, key);
    }

    QStandardItem *root = model->invisibleRootItem();
    for (const QPersistentModelIndex &key : qAsConst(groupOrder)) {
        const QList<Match> group = groups.value(key);
        QStandardItem *row = itemForMatch(group.first(), true);
        for (const Match &match : group) {
            row->appendRow(itemForMatch(match, false));
        }
        root->appendRow(row);
    }
    root->sortChildren(0, Qt::AscendingOrder);
}

QStandardItem *MergeDialogPrivate::itemForMatch(const Match &match, bool isGroup) const
{
    auto *item = new QStandardItem;
    item->setCheckable(true);
    item->setCheckState(Qt::Unchecked);
    item->setSizeHint(MergeDelegate::pictureSize());
    item->setData(true, ExtendableItemDelegate::ShowExtensionIndicatorRole);

    const QPersistentModelIndex &person = isGroup ? match.firstIndex : match.secondIndex;
    if (!isGroup) {
        item->setData(QVariant::fromValue(match), ItemMatchRole);
    }
    item->setData(person.data(PersonsModel::FormattedNameRole).toString(), Qt::DisplayRole);
    item->setData(iconForDecoration(person.data(PersonsModel::PhotoRole)), Qt::DecorationRole);
    return item;
}

QStandardItem *MergeDialogPrivate::selectedGroup() const
{
    const QModelIndex current = view->currentIndex();
    return current.isValid() && !current.parent().isValid() ? model->itemFromIndex(current) : nullptr;
}

void MergeDialogPrivate::updateKeepApartButton()
{
    if (keepApartButton) {
        keepApartButton->setEnabled(view->isEnabled() && selectedGroup());
    }
}

// Every match of the group is one decision; the group leaves the list once all are recorded.
void MergeDialogPrivate::keepSelectedGroupApart()
{
    QStandardItem *group = selectedGroup();
    if (!group) {
        return;
    }
    bool recorded = true;
    for (int child = 0; child < group->rowCount(); ++child) {
        const Match match = group->child(child)->data(ItemMatchRole).value<Match>();
        const QString first = match.firstIndex.data(PersonsModel::PersonUriRole).toString();
        const QString second = match.secondIndex.data(PersonsModel::PersonUriRole).toString();
        recorded = PersonManager::instance()->keepApart(first, second) && recorded;
    }
    if (!recorded) {
        return;
    }
    if (delegate && delegate->isExtended(group->index())) {
        delegate->contractItem(group->index());
    }
    model->removeRow(group->row());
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

    auto *label = new QLabel(i18n("Select contacts to be merged"), this);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    d->buttons = buttons;
    connect(buttons, &QDialogButtonBox::accepted, this, &MergeDialog::onMergeButtonClicked);
    connect(buttons, &QDialogButtonBox::rejected, this, &MergeDialog::reject);

    d->busyIndicator = new PixmapSequenceWidget(this);
    d->busyIndicator->setSequence(PixmapSequence(QStringLiteral("process-working"), 22));
    d->busyIndicator->setInterval(100);
    d->busyIndicator->hide();

    layout->addWidget(label);
    layout->addWidget(d->view);
    layout->addWidget(d->busyIndicator);
    layout->addWidget(buttons);
}

MergeDialog::~MergeDialog() = default;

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
    return d->keepApartButton && !d->keepApartButton->isHidden();
}

void MergeDialog::setDetailedGroups(bool detailed)
{
    d->detailedGroups = detailed;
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
        searchForDuplicates();
        d->initializedConnection = connect(model, &PersonsModel::modelInitialized, this, &MergeDialog::searchForDuplicates);
    }
}

void MergeDialog::searchForDuplicates()
{
    if (!d->personsModel || d->personsModel->rowCount() == 0 || d->duplicatesFinder) {
        qCWarning(ORVEL_WIDGETS_LOG) << "MergeDialog failed to launch the duplicates research";
        return;
    }
    d->duplicatesFinder = new DuplicatesFinder(d->personsModel);
    d->duplicatesFinder->setRules(d->rules);
    connect(d->duplicatesFinder, &Job::result, this, &MergeDialog::searchForDuplicatesFinished);
    d->duplicatesFinder->start();
}

void MergeDialog::searchForDuplicatesFinished(Job *)
{
    d->buildRows(d->duplicatesFinder->results());

    d->delegate = new MergeDelegate(d->view);
    d->view->setItemDelegate(d->delegate);
    connect(d->view->selectionModel(), &QItemSelectionModel::selectionChanged, d->delegate, &MergeDelegate::onSelectedContactsChanged);
    connect(d->view, &QAbstractItemView::doubleClicked, d->delegate, &MergeDelegate::onClickContactParent);
}

void MergeDialog::onMergeButtonClicked()
{
    QList<Match> matches;
    for (int row = 0; row < d->model->rowCount(); ++row) {
        const QStandardItem *group = d->model->item(row);
        if (group->checkState() != Qt::Checked) {
            continue;
        }
        for (int child = 0; child < group->rowCount(); ++child) {
            matches.append(group->child(child)->data(ItemMatchRole).value<Match>());
        }
    }

    auto *solver = new MatchesSolver(matches, d->personsModel, this);
    connect(solver, &Job::finished, this, &QDialog::accept);
    solver->start();

    d->busyIndicator->show();
    d->view->setEnabled(false);
    d->updateKeepApartButton();
}

}
