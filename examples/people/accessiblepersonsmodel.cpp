/*
 * Answers two accessibility roles from a person's name, contact count and card, and passes other
 * roles on to the source model. Both helpers read through index.data(), which comes back to data()
 * with roles that take its default branch, so the calls do not recurse any further.
 */
#include "accessiblepersonsmodel.h"

#include <Orvel/abstractcontact.h>
#include <Orvel/personsmodel.h>

AccessiblePersonsModel::AccessiblePersonsModel(QObject *parent)
    : QIdentityProxyModel(parent)
{
}

QVariant AccessiblePersonsModel::data(const QModelIndex &index, int role) const
{
    Q_ASSERT(!index.isValid() || index.model() == this);
    switch (role) {
    case Qt::AccessibleTextRole:
        return accessibleText(index);
    case Qt::AccessibleDescriptionRole:
        return accessibleDescription(index);
    default:
        return QIdentityProxyModel::data(index, role);
    }
}

QString AccessiblePersonsModel::accessibleText(const QModelIndex &index) const
{
    const QString name = index.data(Orvel::PersonsModel::FormattedNameRole).toString();
    // Contact rows (children) have no contacts of their own: they read as their name.
    if (index.parent().isValid()) {
        return name;
    }
    // A person without child rows is a single contact itself: 0 rows read as "1 contact", 2 rows
    // as "2 contacts".
    const int contacts = qMax(1, rowCount(index));
    return contacts == 1 ? tr("%1, 1 contact").arg(name) : tr("%1, %2 contacts").arg(name).arg(contacts);
}

QString AccessiblePersonsModel::accessibleDescription(const QModelIndex &index) const
{
    const auto contact = index.data(Orvel::PersonsModel::PersonVCardRole).value<Orvel::AbstractContact::Ptr>();
    if (!contact) {
        return QString();
    }
    QStringList parts;
    for (const QString &key : {Orvel::AbstractContact::EmailProperty, Orvel::AbstractContact::PhoneNumberProperty}) {
        const QString value = contact->customProperty(key).toString();
        // Empty values are left out so that no stray separator is read.
        if (!value.isEmpty()) {
            parts.append(value);
        }
    }
    return parts.join(tr(", "));
}
