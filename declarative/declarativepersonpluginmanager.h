#ifndef DECLARATIVEPERSONPLUGINMANAGER_H
#define DECLARATIVEPERSONPLUGINMANAGER_H

#include <QObject>
#include <QString>
#include <QVariantMap>

/** QML's "PersonPluginManager" singleton: creating and deleting contacts through the data sources. */
class DeclarativePersonPluginManager : public QObject
{
    Q_OBJECT
public:
    explicit DeclarativePersonPluginManager(QObject *parent = nullptr);

    /** True when at least one data source created a contact with @p properties. */
    Q_INVOKABLE bool addContact(const QVariantMap &properties);
    /** True when at least one data source deleted the contact @p uri. */
    Q_INVOKABLE bool deleteContact(const QString &uri);
};

#endif
