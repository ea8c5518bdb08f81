#include <Orvel/personpluginmanager.h>
#include "orvelcore_debug.h"

#include <Orvel/basepersonsdatasource.h>
#include <Orvel/basepersonsdatasourcev2.h>
#include <Orvel/pluginfactory.h>
#include <Orvel/pluginmetadata.h>

#include <QMutex>
#include <QMutexLocker>
#include <QSet>

namespace Orvel
{

class PersonPluginManagerPrivate
{
public:
    ~PersonPluginManagerPrivate();

    void loadDataSourcePluginsIfNeeded();
    bool holds(BasePersonsDataSource *source) const;

    QHash<QString, BasePersonsDataSource *> dataSourcePlugins;
    bool autoloadDataSourcePlugins = true;
    bool loadedDataSourcePlugins = false;
    QMutex mutex;
};

Q_GLOBAL_STATIC(PersonPluginManagerPrivate, s_instance)

PersonPluginManagerPrivate::~PersonPluginManagerPrivate()
{
    // One source may be filed under several ids; delete it once.
    const QList<BasePersonsDataSource *> sources = dataSourcePlugins.values();
    const QSet<BasePersonsDataSource *> distinct(sources.cbegin(), sources.cend());
    qDeleteAll(distinct);
}

void PersonPluginManagerPrivate::loadDataSourcePluginsIfNeeded()
{
    if (loadedDataSourcePlugins || !autoloadDataSourcePlugins) {
        return;
    }
    const QVector<PluginMetaData> plugins = PluginMetaData::findPlugins(QStringLiteral("orvel/datasource"));
    for (const PluginMetaData &data : plugins) {
        const auto result = PluginFactory::instantiatePlugin<BasePersonsDataSource>(data, nullptr, QVariantList());
        if (!result.plugin) {
            qCWarning(ORVEL_CORE_LOG) << "Failed to create data source " << result.errorText << data.fileName();
            continue;
        }
        BasePersonsDataSource *source = result.plugin;
        const QString sourceId = source->sourceId();
        if (!dataSourcePlugins.contains(sourceId)) {
            dataSourcePlugins.insert(sourceId, source);
        } else {
            source->deleteLater();
            qCDebug(ORVEL_CORE_LOG) << "Plugin" << sourceId << "was already loaded manually, ignoring...";
        }
    }
    loadedDataSourcePlugins = true;
}

bool PersonPluginManagerPrivate::holds(BasePersonsDataSource *source) const
{
    for (BasePersonsDataSource *held : dataSourcePlugins) {
        if (held == source) {
            return true;
        }
    }
    return false;
}

void PersonPluginManager::setAutoloadDataSourcePlugins(bool autoload)
{
    s_instance->autoloadDataSourcePlugins = autoload;
}

void PersonPluginManager::addDataSource(const QString &sourceId, BasePersonsDataSource *source)
{
    PersonPluginManagerPrivate *d = s_instance;
    QMutexLocker locker(&d->mutex);
    BasePersonsDataSource *old = d->dataSourcePlugins.value(sourceId);
    if (old == source) {
        return;
    }
    if (old) {
        qCWarning(ORVEL_CORE_LOG) << "Attempting to load data source that is already loaded, overriding!";
    }
    d->dataSourcePlugins.insert(sourceId, source);
    // Releasing a source that is still filed under another id would leave that entry dangling.
    if (old && !d->holds(old)) {
        old->deleteLater();
    }
}

void PersonPluginManager::setDataSourcePlugins(const QHash<QString, BasePersonsDataSource *> &dataSources)
{
    PersonPluginManagerPrivate *d = s_instance;
    QMutexLocker locker(&d->mutex);
    const QList<BasePersonsDataSource *> oldSources = d->dataSourcePlugins.values();
    QSet<BasePersonsDataSource *> doomed(oldSources.cbegin(), oldSources.cend());
    // A source handed in again stays alive instead of being stored deleted.
    for (BasePersonsDataSource *source : dataSources) {
        doomed.remove(source);
    }
    qDeleteAll(doomed);
    d->dataSourcePlugins = dataSources;
    d->loadedDataSourcePlugins = true;
}

QList<BasePersonsDataSource *> PersonPluginManager::dataSourcePlugins()
{
    PersonPluginManagerPrivate *d = s_instance;
    QMutexLocker locker(&d->mutex);
    d->loadDataSourcePluginsIfNeeded();
    return d->dataSourcePlugins.values();
}

BasePersonsDataSource *PersonPluginManager::dataSource(const QString &sourceId)
{
    PersonPluginManagerPrivate *d = s_instance;
    QMutexLocker locker(&d->mutex);
    d->loadDataSourcePluginsIfNeeded();
    return d->dataSourcePlugins.value(sourceId);
}

bool PersonPluginManager::addContact(const QVariantMap &properties)
{
    bool ret = false;
    const QList<BasePersonsDataSource *> sources = s_instance->dataSourcePlugins.values();
    for (BasePersonsDataSource *source : sources) {
        if (auto v2 = dynamic_cast<BasePersonsDataSourceV2 *>(source)) {
            ret |= v2->addContact(properties);
        }
    }
    return ret;
}

bool PersonPluginManager::deleteContact(const QString &uri)
{
    bool ret = false;
    const QList<BasePersonsDataSource *> sources = s_instance->dataSourcePlugins.values();
    for (BasePersonsDataSource *source : sources) {
        if (auto v2 = dynamic_cast<BasePersonsDataSourceV2 *>(source)) {
            ret |= v2->deleteContact(uri);
        }
    }
    return ret;
}

}
