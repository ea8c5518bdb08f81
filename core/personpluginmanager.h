#ifndef ORVEL_PERSONPLUGINMANAGER_H
#define ORVEL_PERSONPLUGINMANAGER_H

#include <Orvel/orvelcore_export.h>

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace Orvel
{
class BasePersonsDataSource;

/**
 * The process-wide registry of contact data sources.
 *
 * Data-source plugins of "orvel/datasource" are loaded once per process, on the first call of
 * dataSourcePlugins() or dataSource(), and filed under the sourceId() each reports. The registry
 * owns every source it holds. Applications and tests can turn loading off and hand in sources.
 *
 * Plugins are loaded under a non-recursive lock: a data source's constructor must not call
 * these functions.
 */
namespace PersonPluginManager
{

/** Whether plugins are loaded on first need (the default). Matters only before they are loaded. */
ORVELCORE_EXPORT void setAutoloadDataSourcePlugins(bool autoload);

/**
 * Files @p source under @p sourceId and takes ownership of it. A source already filed under
 * that id is released later; a plugin loaded afterwards with the same id is dropped.
 */
ORVELCORE_EXPORT void addDataSource(const QString &sourceId, BasePersonsDataSource *source);

/**
 * Replaces every source with @p dataSources (taking ownership) and stops plugins from ever
 * being loaded in this process. Sources that are not part of @p dataSources are deleted at once.
 */
ORVELCORE_EXPORT void setDataSourcePlugins(const QHash<QString, BasePersonsDataSource *> &dataSources);

/** Every source, in no particular order; loads the plugins first if needed. */
ORVELCORE_EXPORT QList<BasePersonsDataSource *> dataSourcePlugins();

/** The source filed under @p sourceId, or null; loads the plugins first if needed. */
ORVELCORE_EXPORT BasePersonsDataSource *dataSource(const QString &sourceId);

/**
 * Offers a new contact to every source that can create contacts; true if any of them did.
 * Does not load plugins.
 */
ORVELCORE_EXPORT bool addContact(const QVariantMap &properties);

/** Asks every source that can delete contacts to delete @p uri; true if any of them did. */
ORVELCORE_EXPORT bool deleteContact(const QString &uri);

/**
 * Gives the source @p sourceId its @p settings (replacing any given before), so that an
 * application can configure a source without the environment. A plugin created afterwards
 * by this registry receives them as a QVariantMap, the first element of its constructor's
 * argument list, when the "Id" of its metadata is @p sourceId (plugins keep it equal to their
 * sourceId()); plugins without settings get an empty list, as before. Sources already created
 * are not told. Which keys a source reads is up to the source: the vCard source reads
 * "folders" (a list of address-book folders) and "bookNames" (the file recording its book
 * names), each falling back to its environment variable.
 */
ORVELCORE_EXPORT void setDataSourceSettings(const QString &sourceId, const QVariantMap &settings);

/** The settings given to the source @p sourceId; empty when none were. */
ORVELCORE_EXPORT QVariantMap dataSourceSettings(const QString &sourceId);

/**
 * Loads the data-source plugins now and keeps only the sources whose sourceId() is one of
 * @p sourceIds (all of them when @p sourceIds is empty); plugins are not loaded again later.
 * Sources handed in before stay. When plugins were loaded already, nothing is loaded and the
 * sources are only checked.
 *
 * Returns false, with one line in @p error (if not null), when a source of @p sourceIds is
 * missing afterwards or, for an empty @p sourceIds, when there is no source at all.
 */
ORVELCORE_EXPORT bool loadDataSources(const QStringList &sourceIds, QString *error = nullptr);

}
}

#endif
