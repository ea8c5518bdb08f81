/*
 * Loads plugin libraries and creates objects from the classes their factories registered.
 * Registration fills a table from class names to creator functions, and create() answers requests
 * from it. loadFactory() turns a metadata record into the plugin's root object and stores the
 * record there. Failures carry an English text and its translation, and the log gets the English
 * one.
 */
#include <Orvel/pluginfactory.h>
#include "pluginmetadata_p.h"

#include "orvelplatform_debug.h"

#include <QHash>
#include <QPluginLoader>
#include <QVector>

namespace
{
// Leaves result->plugin alone, so it has to be null already for the result to count as failed.
template<typename T>
void setError(Orvel::PluginFactory::Result<T> *result, Orvel::PluginFactory::ResultErrorReason reason, const char *text,
              const QStringList &arguments)
{
    result->errorReason = reason;
    result->errorText = Orvel::pluginMessage(false, text, arguments);
    result->errorString = Orvel::pluginMessage(true, text, arguments);
}
}

namespace Orvel
{

class PluginFactoryPrivate
{
public:
    struct Creator {
        QString keyword;
        QObject *(*create)(QWidget *, QObject *, const QVariantList &);
    };

    PluginMetaData metaData;
    // Keyed by class name, own or inherited. Each vector keeps the order of registration, which
    // decides between several matches.
    QHash<QByteArray, QVector<Creator>> creators;
};

PluginFactory::PluginFactory(QObject *parent)
    : QObject(parent)
    , d(new PluginFactoryPrivate)
{
}

// Defined here because unique_ptr needs the complete PluginFactoryPrivate to delete it.
PluginFactory::~PluginFactory() = default;

PluginFactory::Result<PluginFactory> PluginFactory::loadFactory(const PluginMetaData &data)
{
    Result<PluginFactory> result;
    if (!data.isValid()) {
        result.errorReason = InvalidPlugin;
        result.errorText = data.d->problemText(false);
        result.errorString = data.d->problemText(true);
    } else {
        // The loader keeps the library loaded and owns its root object; both live until exit.
        QPluginLoader loader(data.fileName());
        // Bound lazily, a plugin calling a symbol that no library provides would end the
        // process at that call; bound at load, it just fails to load.
        loader.setLoadHints(loader.loadHints() | QLibrary::ResolveAllSymbolsHint);
        // The first call loads the library and constructs the root object. Loading the same file
        // again yields the same object, so callers share one factory.
        QObject *root = loader.instance();
        if (!root) {
            setError(&result, InvalidPlugin, "Could not load the plugin %1: %2", {data.fileName(), loader.errorString()});
        } else if (auto factory = qobject_cast<PluginFactory *>(root)) {
            factory->d->metaData = data;
            result.plugin = factory;
        } else {
            setError(&result, InvalidFactory, "The plugin %1 does not provide an Orvel plugin factory", {data.fileName()});
            loader.unload();
        }
    }
    if (!result.plugin) {
        qCDebug(ORVEL_PLATFORM_LOG) << "No plugin factory from" << data.fileName() << ":" << result.errorText;
    }
    return result;
}

PluginMetaData PluginFactory::metaData() const
{
    return d->metaData;
}

void PluginFactory::logFailedInstantiationMessage(const char *className, const PluginMetaData &data)
{
    qCWarning(ORVEL_PLATFORM_LOG) << "The plugin" << data.fileName() << "does not make a" << className;
}

QObject *PluginFactory::create(const char *iface, QWidget *parentWidget, QObject *parent, const QVariantList &args,
                               const QString &keyword)
{
    const auto it = d->creators.constFind(QByteArray(iface));
    if (it == d->creators.constEnd()) {
        return nullptr;
    }
    for (const PluginFactoryPrivate::Creator &creator : *it) {
        // A keyword that matches no creator gives null; there is no fallback to the first class.
        if (keyword.isEmpty() || creator.keyword == keyword) {
            return creator.create(parentWidget, parent, args);
        }
    }
    return nullptr;
}

void PluginFactory::registerCreator(const QString &keyword, const QMetaObject *metaObject, CreateInstanceFunction creator)
{
    // The walk ends after QObject, so each registered class is also found under "QObject". A class
    // B derived from A is listed under "B", "A" and "QObject", behind whatever was registered
    // earlier.
    for (const QMetaObject *mo = metaObject; mo; mo = mo->superClass()) {
        d->creators[QByteArray(mo->className())].append({keyword, creator});
    }
}

// Gives null for a missing or non-widget parent. Creators for classes that accept only a QWidget
// parent then construct the object without a parent.
QWidget *PluginFactory::widgetParent(QObject *parent)
{
    // QObject is QWidget's first base, so both share one address; this layer does not link Qt Widgets.
    return parent && parent->isWidgetType() ? reinterpret_cast<QWidget *>(parent) : nullptr;
}

void PluginFactory::instantiationError(const char *className, const PluginMetaData &data, QString *errorText,
                                       QString *errorString)
{
    const QStringList arguments{QString::fromUtf8(className), data.fileName()};
    *errorText = pluginMessage(false, "PluginFactory could not create a %1 instance from %2", arguments);
    *errorString = pluginMessage(true, "PluginFactory could not create a %1 instance from %2", arguments);
}

}
