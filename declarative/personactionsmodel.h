#ifndef ORVEL_PERSONACTIONSMODEL_H
#define ORVEL_PERSONACTIONSMODEL_H

#include <QAbstractListModel>
#include <QString>

#include <memory>

namespace Orvel
{
class PersonActionsModelPrivate;

/**
 * QML's "PersonActions": the actions that the action plugins offer for the person personUri,
 * one row each, reloaded whenever the person's data changes.
 *
 * Rows answer the action's text (display), icon (decoration), tool tip, the theme name of its
 * icon ("iconName"), the QAction itself ("action") and its "actionType" property. The model
 * owns every action it has shown until it is destroyed, so QML may keep holding one.
 */
class PersonActionsModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY personChanged)
    Q_PROPERTY(QString personUri READ personUri WRITE setPersonUri NOTIFY personChanged)
public:
    enum Role {
        IconNameRole = Qt::UserRole + 1,
        ActionRole,
        ActionTypeRole,
    };

    explicit PersonActionsModel(QObject *parent = nullptr);
    ~PersonActionsModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString personUri() const;
    void setPersonUri(const QString &uri);

    /** Triggers the action in @p row; a row outside the list only logs a warning. */
    Q_INVOKABLE void triggerAction(int row);

Q_SIGNALS:
    void personChanged();

private:
    Q_DISABLE_COPY(PersonActionsModel)
    void reload();
    const std::unique_ptr<PersonActionsModelPrivate> d;
};

}

#endif
