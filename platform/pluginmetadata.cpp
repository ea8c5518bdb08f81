/*
 * Reads the description of plugin files and searches folders for usable plugins. The file
 * constructor fills the shared private record and stops at the first check that fails, leaving a
 * problem code from which validity and error texts are later derived. findPlugins() builds one
 * such record per candidate file and collects the valid ones.
 */
#include <Orvel/pluginmetadata.h>
#include "pluginmetadata_p.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QPluginLoader>
#include <QSet>

namespace
{
// Has to equal the IID in ORVEL_PLUGIN_FACTORY_WITH_JSON, or plugins declared with that macro are
// rejected as WrongInterface.
const QLatin1String factoryInterface("org.quendal.orvel.PluginFactory");
}

namespace Orvel
{

QString PluginMetaDataPrivate::problemText(bool translated) const
{
    switch (problem) {
    case NoProblem:
        return QString();
    case NoFile:
        return pluginMessage(translated, "No plugin file was given", {});
    case NotAPlugin:
        return pluginMessage(translated, "The file %1 is not a plugin: %2", {fileName, loaderError});
    case WrongInterface:
        return pluginMessage(translated, "The plugin %1 has the interface %2, not that of Orvel plugins", {fileName, iid});
    }
    return QString();
}

PluginMetaData::PluginMetaData()
    : d(new PluginMetaDataPrivate)
{
}

PluginMetaData::PluginMetaData(const QString &fileName)
    : d(new PluginMetaDataPrivate)
{
    if (fileName.isEmpty()) {
        // The problem keeps its initial value NoFile.
        return;
    }
    // Stored as an absolute path, so a later change of working directory does not alter which file
    // is meant.
    d->fileName = QFileInfo(fileName).absoluteFilePath();

    // Reads the metadata section of the file; the library is not loaded.
    const QPluginLoader loader(d->fileName);
    const QJsonObject metaData = loader.metaData();
    if (metaData.isEmpty()) {
        d->problem = PluginMetaDataPrivate::NotAPlugin;
        d->loaderError = QFileInfo::exists(d->fileName) ? loader.errorString() : QStringLiteral("No such file");
        return;
    }
    d->iid = metaData.value(QLatin1String("IID")).toString();
    // For a foreign interface the raw data stays empty, but the IID is kept for the error text.
    if (d->iid != factoryInterface) {
        d->problem = PluginMetaDataPrivate::WrongInterface;
        return;
    }
    d->rawData = metaData.value(QLatin1String("MetaData")).toObject();
    d->problem = PluginMetaDataPrivate::NoProblem;
}

// Defaulted here, where PluginMetaDataPrivate is complete, as QSharedDataPointer needs for copying
// and deleting.
PluginMetaData::PluginMetaData(const PluginMetaData &other) = default;
PluginMetaData &PluginMetaData::operator=(const PluginMetaData &other) = default;
PluginMetaData::~PluginMetaData() = default;

bool PluginMetaData::isValid() const
{
    return d->problem == PluginMetaDataPrivate::NoProblem;
}

QString PluginMetaData::fileName() const
{
    return d->fileName;
}

QString PluginMetaData::pluginId() const
{
    const QString id = d->rawData.value(QLatin1String("Id")).toString();
    if (!id.isEmpty() || d->fileName.isEmpty()) {
        return id;
    }
    // baseName() stops at the first dot: "/p/vcard.2.so" gives "vcard".
    return QFileInfo(d->fileName).baseName();
}

QString PluginMetaData::name() const
{
    return d->rawData.value(QLatin1String("Name")).toString();
}

QJsonObject PluginMetaData::rawData() const
{
    return d->rawData;
}

QString PluginMetaData::errorString() const
{
    return d->problemText(true);
}

QVector<PluginMetaData> PluginMetaData::findPlugins(const QString &directory,
                                                    const std::function<bool(const PluginMetaData &)> &filter)
{
    QStringList folders;
    if (QDir::isAbsolutePath(directory)) {
        folders.append(directory);
    } else {
        const QStringList libraryPaths = QCoreApplication::libraryPaths();
        for (const QString &path : libraryPaths) {
            folders.append(path + QLatin1Char('/') + directory);
        }
    }

    QVector<PluginMetaData> plugins;
    QSet<QString> seenNames;
    for (const QString &folder : qAsConst(folders)) {
        const QDir dir(folder);
        const QStringList names = dir.entryList(QDir::Files, QDir::Name);
        for (const QString &name : names) {
            // Both tests use only the name, so files that cannot count are never opened.
            if (seenNames.contains(name) || !QLibrary::isLibrary(name)) {
                continue;
            }
            const PluginMetaData metaData(dir.absoluteFilePath(name));
            // An invalid file does not claim its name, so a valid plugin of that name in a later
            // folder is still found.
            if (!metaData.isValid()) {
                continue;
            }
            // An earlier folder shadows a later one, as with any plugin search path.
            seenNames.insert(name);
            // The name is already claimed here: a plugin the filter rejects still hides its
            // namesakes in later folders.
            if (!filter || filter(metaData)) {
                plugins.append(metaData);
            }
        }
    }
    return plugins;
}

}
