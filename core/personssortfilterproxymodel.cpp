#include <Orvel/personssortfilterproxymodel.h>

#include <Orvel/personsmodel.h>

#include <Orvel/abstractcontact.h>

namespace Orvel
{

class PersonsSortFilterProxyModelPrivate
{
public:
    QStringList keys;
};

PersonsSortFilterProxyModel::PersonsSortFilterProxyModel(QObject *parent)
    : QSortFilterProxyModel(parent)
    , d(new PersonsSortFilterProxyModelPrivate)
{
}

PersonsSortFilterProxyModel::~PersonsSortFilterProxyModel() = default;

void PersonsSortFilterProxyModel::sort(int column, Qt::SortOrder order)
{
    QSortFilterProxyModel::sort(column, order);
}

QStringList PersonsSortFilterProxyModel::requiredProperties() const
{
    return d->keys;
}

void PersonsSortFilterProxyModel::setRequiredProperties(const QStringList &requiredProperties)
{
    d->keys = requiredProperties;
    invalidate();
}

bool PersonsSortFilterProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    Q_ASSERT(!sourceParent.isValid() || sourceParent.model() == sourceModel());
    if (!QSortFilterProxyModel::filterAcceptsRow(sourceRow, sourceParent)) {
        return false;
    }
    if (d->keys.isEmpty()) {
        return true;
    }
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    const AbstractContact::Ptr contact = index.data(PersonsModel::PersonVCardRole).value<AbstractContact::Ptr>();
    if (!contact) {
        return false;
    }
    for (const QString &key : qAsConst(d->keys)) {
        if (!contact->customProperty(key).isNull()) {
            return true;
        }
    }
    return false;
}

}
