#ifndef ORVEL_PLUGINMETADATA_H
#define ORVEL_PLUGINMETADATA_H

#include <Orvel/orvelplatform_export.h>

#include <QJsonObject>
#include <QSharedDataPointer>
#include <QString>
#include <QVector>

#include <functional>

namespace Orvel
{
class PluginMetaDataPrivate;

/**
 * What is known about one plugin file before it is loaded.
 *
 * Reading the metadata never loads the plugin's code. A record is valid when the file is a
 * plugin of the Orvel plugin factory interface; rawData() is the JSON object the plugin was
 * built with (the FILE of ORVEL_PLUGIN_FACTORY_WITH_JSON).
 */
class ORVELPLATFORM_EXPORT PluginMetaData
{
public:
    /** An invalid record. */
    PluginMetaData();
    /** Reads the metadata of the plugin file @p fileName without loading it. */
    explicit PluginMetaData(const QString &fileName);
    /** A copy of @p other; records share their data. */
    PluginMetaData(const PluginMetaData &other);
    /** Makes this record a copy of @p other. */
    PluginMetaData &operator=(const PluginMetaData &other);
    ~PluginMetaData();

    /** Whether the file is a plugin of the Orvel plugin factory interface. */
    bool isValid() const;
    /** The absolute path of the plugin file. */
    QString fileName() const;
    /** "Id" of the metadata, or the file's base name when there is none. */
    QString pluginId() const;
    /** "Name" of the metadata. */
    QString name() const;
    /** The plugin's JSON metadata object. */
    QJsonObject rawData() const;
    /** Why the record is not valid; empty for a valid one. */
    QString errorString() const;

    /**
     * Every plugin in the namespace @p directory: the folder @p directory below each entry of
     * QCoreApplication::libraryPaths(), in that order, files sorted by name within a folder.
     * A file name met again in a later folder is skipped, so the first one found wins. Only
     * plugins of the Orvel interface are returned, and only those that @p filter accepts
     * when it is given.
     */
    static QVector<PluginMetaData> findPlugins(const QString &directory,
                                               const std::function<bool(const PluginMetaData &)> &filter = {});

private:
    friend class PluginFactory;
    QSharedDataPointer<PluginMetaDataPrivate> d;
};

}

Q_DECLARE_TYPEINFO(Orvel::PluginMetaData, Q_MOVABLE_TYPE);

#endif
