/*
 * Lists the actions offered for one person as rows. Setting a URI creates a PersonData, whose
 * dataChanged signal leads back to reload(), which fetches the actions again inside a model reset.
 * The list never holds a null action, so the other methods use its entries without a test.
 */
#include "personactionsmodel.h"

#include <Orvel/actions.h>
#include <Orvel/persondata.h>

#include <QAction>
#include <QDebug>

namespace Orvel
{

class PersonActionsModelPrivate
{
public:
    // Plain pointers to actions that are children of the model; clearing the list deletes none of
    // them.
    QList<QAction *> actions;
    QString personUri;
    PersonData *person = nullptr;
};

PersonActionsModel::PersonActionsModel(QObject *parent)
    : QAbstractListModel(parent)
    , d(new PersonActionsModelPrivate)
{
}

PersonActionsModel::~PersonActionsModel() = default;

int PersonActionsModel::rowCount(const QModelIndex &parent) const
{
    Q_ASSERT(!parent.isValid() || parent.model() == this);
    return parent.isValid() ? 0 : d->actions.count();
}

QVariant PersonActionsModel::data(const QModelIndex &index, int role) const
{
    Q_ASSERT(!index.isValid() || index.model() == this);
    if (!index.isValid() || index.parent().isValid() || index.column() != 0 || index.row() >= d->actions.count()) {
        return QVariant();
    }
    QAction *action = d->actions.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return action->text();
    case Qt::DecorationRole:
        return action->icon();
    case Qt::ToolTipRole:
        return action->toolTip();
    case IconNameRole:
        return action->icon().name();
    case ActionRole:
        // Passed as a QObject pointer, the form in which QML can use the action as an object.
        return QVariant::fromValue<QObject *>(action);
    case ActionTypeRole:
        // A property looked up by name; an action without it gives an invalid QVariant.
        return action->property("actionType");
    }
    return QVariant();
}

QHash<int, QByteArray> PersonActionsModel::roleNames() const
{
    QHash<int, QByteArray> roles = QAbstractListModel::roleNames();
    roles.insert(IconNameRole, QByteArrayLiteral("iconName"));
    roles.insert(ActionRole, QByteArrayLiteral("action"));
    roles.insert(ActionTypeRole, QByteArrayLiteral("actionType"));
    return roles;
}

QString PersonActionsModel::personUri() const
{
    return d->personUri;
}

void PersonActionsModel::setPersonUri(const QString &uri)
{
    if (uri == d->personUri) {
        return;
    }
    // Deleting the old person also ends its connection to reload(), so its data can no longer
    // refresh the rows of the new one.
    delete d->person;
    d->person = nullptr;
    d->personUri = uri;

    // No person means no rows; the reset tells views that the old ones are gone.
    if (uri.isEmpty()) {
        beginResetModel();
        d->actions.clear();
        endResetModel();
    } else {
        d->person = new PersonData(uri, this);
        connect(d->person, &PersonData::dataChanged, this, &PersonActionsModel::reload);
        reload();
    }
    // Comes after the rows are replaced, because count is announced by this signal too and must
    // already have its new value.
    Q_EMIT personChanged();
}

void PersonActionsModel::reload()
{
    beginResetModel();
    // The old actions stay children of the model: QML may still hold one of them.
    d->actions = actionsForPerson(d->personUri, this);
    // data() and triggerAction() dereference entries unchecked, so null ones are dropped before
    // the reset ends.
    d->actions.removeAll(nullptr);
    endResetModel();
}

void PersonActionsModel::triggerAction(int row)
{
    if (row < 0 || row >= d->actions.count()) {
        qWarning() << "no action in row" << row << ". Actions available:" << d->actions.count();
        return;
    }
    d->actions.at(row)->trigger();
}

}
