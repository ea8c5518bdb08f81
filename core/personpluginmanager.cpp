/*
 * Keeps one process-wide table of contact sources and answers lookups and contact edits from it.
 * The public functions share one private object holding the table, the plugin settings and the
 * loading state. Unless loading is turned off, the first lookup runs a single load: plugins are
 * found by their metadata, created with their settings, asked for their id and filed if that id is
 * still free. Settings therefore have to arrive before the load, and a source handed in earlier
 * wins over a plugin with the same id.
 */
#include <Orvel/personpluginmanager.h>
#include "orvelcore_debug.h"

#include <Orvel/basepersonsdatasource.h>
#include <Orvel/basepersonsdatasourcev2.h>
#include <Orvel/orvelconstants.h>
#include <Orvel/pluginfactory.h>
#include <Orvel/pluginmetadata.h>

#include <QMutex>
#include <QMutexLocker>
#include <QSet>

namespace Orvel
{

// The private methods take no lock themselves; those that read or change the table expect the
// calling public function to hold the mutex.
class PersonPluginManagerPrivate
{
public:
    ~PersonPluginManagerPrivate();

    void loadDataSourcePluginsIfNeeded();
    void loadDataSourcePlugins(const QStringList &wantedIds);
    BasePersonsDataSource *createDataSource(const PluginMetaData &data) const;
    void file(BasePersonsDataSource *source);
    QString missingSource(const QStringList &sourceIds) const;
    bool holds(BasePersonsDataSource *source) const;

    // Owns the sources. The same pointer may stand under several ids, so anything that deletes a
    // source has to look at the whole table first.
    QHash<QString, BasePersonsDataSource *> dataSourcePlugins;
    // Keyed by the id in the plugin's metadata, because settings are looked up before the source
    // exists and can report its own id.
    QHash<QString, QVariantMap> settings;
    bool autoloadDataSourcePlugins = true;
    // Set by a load or by setDataSourcePlugins() and never cleared, so plugins are searched for at
    // most once.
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
    // Turning autoload off does not count as loaded: loadDataSources() can still load explicitly,
    // since it checks only the first flag.
    if (loadedDataSourcePlugins || !autoloadDataSourcePlugins) {
        return;
    }
    loadDataSourcePlugins(QStringList());
}

// Every plugin is created, whatever is wanted: a source's id is known only once it exists.
void PersonPluginManagerPrivate::loadDataSourcePlugins(const QStringList &wantedIds)
{
    const QVector<PluginMetaData> plugins = PluginMetaData::findPlugins(QLatin1String(DataSourcePluginNamespace));
    for (const PluginMetaData &data : plugins) {
        BasePersonsDataSource *source = createDataSource(data);
        // A plugin that cannot be created is skipped, so the remaining ones still load.
        if (!source) {
            continue;
        }
        if (wantedIds.isEmpty() || wantedIds.contains(source->sourceId())) {
            file(source);
        } else {
            // Nothing else has been handed this source yet, so it can be deleted at once rather
            // than through the event loop.
            delete source;
        }
    }
    // Set even when no plugin was found or wanted, which keeps later lookups from searching the
    // plugin folder again.
    loadedDataSourcePlugins = true;
}

BasePersonsDataSource *PersonPluginManagerPrivate::createDataSource(const PluginMetaData &data) const
{
    const auto found = settings.constFind(data.pluginId());
    // Searching with constFind() keeps two cases apart: no settings give an empty argument list,
    // while an empty settings map still gives a list of one element.
    const QVariantList args = found == settings.cend() ? QVariantList() : QVariantList{found.value()};
    const auto result = PluginFactory::instantiatePlugin<BasePersonsDataSource>(data, nullptr, args);
    if (!result.plugin) {
        qCWarning(ORVEL_CORE_LOG) << "Failed to create data source " << result.errorText << data.fileName();
    }
    return result.plugin;
}

void PersonPluginManagerPrivate::file(BasePersonsDataSource *source)
{
    const QString sourceId = source->sourceId();
    // The first source under an id stays, whether it was handed in or came from an earlier plugin
    // in the same load.
    if (!dataSourcePlugins.contains(sourceId)) {
        dataSourcePlugins.insert(sourceId, source);
    } else {
        source->deleteLater();
        qCDebug(ORVEL_CORE_LOG) << "Plugin" << sourceId << "was already loaded manually, ignoring...";
    }
}

// What is wrong with the table for a caller who wants @p sourceIds (any source when empty).
QString PersonPluginManagerPrivate::missingSource(const QStringList &sourceIds) const
{
    const QString folder = QLatin1String(DataSourcePluginNamespace);
    if (sourceIds.isEmpty() && dataSourcePlugins.isEmpty()) {
        return QStringLiteral("no data sources found in the plugin folder %1 (is QT_PLUGIN_PATH set?)").arg(folder);
    }
    // Only the first missing id is reported: with "a" filed and "a", "b", "c" wanted, the message
    // names "b". An empty result means nothing is missing.
    for (const QString &id : sourceIds) {
        if (!dataSourcePlugins.contains(id)) {
            return QStringLiteral("no data source \"%1\" in the plugin folder %2 (is QT_PLUGIN_PATH set?)").arg(id, folder);
        }
    }
    return QString();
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
    // The table has to be updated before holds() is asked, or the old source would still be found
    // under this very id. For example, with A under "x" and "y", replacing "x" leaves A alive
    // through "y"; replacing "y" as well releases it.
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
    // A set, so that a source filed under two ids is deleted once. With A and B held and B and C
    // handed in, only A is left to delete.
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
            // The |= does not short-circuit, so the remaining sources are still asked after one
            // has succeeded.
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

void PersonPluginManager::setDataSourceSettings(const QString &sourceId, const QVariantMap &settings)
{
    PersonPluginManagerPrivate *d = s_instance;
    QMutexLocker locker(&d->mutex);
    d->settings.insert(sourceId, settings);
}

QVariantMap PersonPluginManager::dataSourceSettings(const QString &sourceId)
{
    PersonPluginManagerPrivate *d = s_instance;
    QMutexLocker locker(&d->mutex);
    return d->settings.value(sourceId);
}

bool PersonPluginManager::loadDataSources(const QStringList &sourceIds, QString *error)
{
    PersonPluginManagerPrivate *d = s_instance;
    QMutexLocker locker(&d->mutex);
    if (!d->loadedDataSourcePlugins) {
        d->loadDataSourcePlugins(sourceIds);
    }
    // Checked against the whole table, so a source handed in by hand satisfies a wanted id as well
    // as a plugin does.
    const QString missing = d->missingSource(sourceIds);
    // Written on success too, where the empty string clears any text left from an earlier call.
    if (error) {
        *error = missing;
    }
    return missing.isEmpty();
}

}
