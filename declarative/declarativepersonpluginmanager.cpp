/*
 * Gives QML an object to call for adding and deleting contacts; both calls go straight to
 * Orvel::PersonPluginManager, and no state is kept here.
 */
#include "declarativepersonpluginmanager.h"

#include <Orvel/personpluginmanager.h>

DeclarativePersonPluginManager::DeclarativePersonPluginManager(QObject *parent)
    : QObject(parent)
{
}

bool DeclarativePersonPluginManager::addContact(const QVariantMap &properties)
{
    return Orvel::PersonPluginManager::addContact(properties);
}

bool DeclarativePersonPluginManager::deleteContact(const QString &uri)
{
    return Orvel::PersonPluginManager::deleteContact(uri);
}
