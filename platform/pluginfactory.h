#ifndef ORVEL_PLUGINFACTORY_H
#define ORVEL_PLUGINFACTORY_H

#include <Orvel/orvelplatform_export.h>
#include <Orvel/pluginmetadata.h>

#include <QObject>
#include <QString>
#include <QVariantList>

#include <memory>
#include <type_traits>

QT_BEGIN_NAMESPACE
class QWidget;
QT_END_NAMESPACE

namespace Orvel
{
class PluginFactoryPrivate;

/**
 * The one object a plugin exports: it makes the plugin's objects on request.
 *
 * A plugin declares its factory with ORVEL_PLUGIN_FACTORY_WITH_JSON and registers its classes
 * there; an application finds plugins with PluginMetaData::findPlugins() and creates objects
 * with instantiatePlugin<T>().
 */
class ORVELPLATFORM_EXPORT PluginFactory : public QObject
{
    Q_OBJECT
public:
    /** Why a Result holds no object. */
    enum ResultErrorReason {
        NoError = 0,              ///< the result holds an object
        InvalidPlugin = 1,        ///< not a plugin of ours, or it failed to load
        InvalidFactory = 2,       ///< the plugin's root object is not a PluginFactory
        InvalidInstantiation = 3, ///< the factory made no object of the requested type
    };

    /** The outcome of loading a factory or creating an object of type @p T from a plugin. */
    template<typename T>
    struct Result {
        T *plugin = nullptr;     ///< the new object, owned by the caller
        QString errorString;     ///< translated error text
        QString errorText;       ///< untranslated error text
        ResultErrorReason errorReason = NoError; ///< NoError when plugin is set
        /** Whether the result holds an object. */
        explicit operator bool() const
        {
            return plugin != nullptr;
        }
    };

    /** A factory without classes; the plugin's factory class registers them in its constructor. */
    explicit PluginFactory(QObject *parent = nullptr);
    ~PluginFactory() override;

    /**
     * Loads the plugin of @p data and returns its factory. The factory belongs to the plugin
     * loader and lives as long as the plugin stays loaded: never delete it.
     */
    static Result<PluginFactory> loadFactory(const PluginMetaData &data);

    /**
     * Creates an object of type @p T (a QObject subclass with Q_OBJECT) from the plugin of
     * @p data. On failure the result holds no object and says why.
     */
    template<typename T>
    static Result<T> instantiatePlugin(const PluginMetaData &data, QObject *parent = nullptr, const QVariantList &args = {})
    {
        Result<T> result;
        const Result<PluginFactory> factory = loadFactory(data);
        if (!factory.plugin) {
            result.errorString = factory.errorString;
            result.errorText = factory.errorText;
            result.errorReason = factory.errorReason;
            return result;
        }
        result.plugin = factory.plugin->create<T>(parent, args);
        if (!result.plugin) {
            const char *className = T::staticMetaObject.className();
            instantiationError(className, data, &result.errorText, &result.errorString);
            result.errorReason = InvalidInstantiation;
            logFailedInstantiationMessage(className, data);
        }
        return result;
    }

    /**
     * A new object of type @p T, or null when the factory has none. A widget @p parent is also
     * handed to widget classes as their parent widget.
     */
    template<typename T>
    T *create(QObject *parent = nullptr, const QVariantList &args = {})
    {
        QObject *object = create(T::staticMetaObject.className(), widgetParent(parent), parent, args, QString());
        T *instance = qobject_cast<T *>(object);
        if (object && !instance) {
            delete object;
        }
        return instance;
    }

    /** The metadata of the plugin this factory was loaded from. */
    PluginMetaData metaData() const;

    /** Logs that the plugin of @p data made no @p className. */
    static void logFailedInstantiationMessage(const char *className, const PluginMetaData &data);

protected:
    /**
     * The object for the interface named @p iface (a meta-object class name), or null. The
     * default answers from the classes given to registerPlugin(); an empty @p keyword takes
     * the first class registered for @p iface.
     */
    virtual QObject *create(const char *iface, QWidget *parentWidget, QObject *parent, const QVariantList &args,
                            const QString &keyword);

    /**
     * Offers @p Impl under its own class name and under every class name it inherits, so that
     * asking for a base interface finds it. @p Impl has a constructor
     * Impl(QObject *parent, const QVariantList &args) or Impl(QWidget *parent, const QVariantList &args),
     * or one of these without the argument list.
     */
    template<class Impl>
    void registerPlugin(const QString &keyword = QString())
    {
        registerCreator(keyword, &Impl::staticMetaObject, &createInstance<Impl>);
    }

private:
    typedef QObject *(*CreateInstanceFunction)(QWidget *, QObject *, const QVariantList &);

    // Decided where the plugin instantiates it: only a widget plugin needs QWidget complete.
    template<class Impl>
    static QObject *createInstance(QWidget *parentWidget, QObject *parent, const QVariantList &args)
    {
        if constexpr (std::is_constructible_v<Impl, QObject *, const QVariantList &>) {
            Q_UNUSED(parentWidget)
            return new Impl(parent, args);
        } else if constexpr (std::is_constructible_v<Impl, QObject *>) {
            Q_UNUSED(parentWidget)
            Q_UNUSED(args)
            return new Impl(parent);
        } else if constexpr (std::is_constructible_v<Impl, QWidget *, const QVariantList &>) {
            Q_UNUSED(parent)
            return new Impl(parentWidget, args);
        } else {
            static_assert(std::is_constructible_v<Impl, QWidget *>,
                          "registerPlugin: the class needs a constructor taking a QObject or QWidget parent");
            Q_UNUSED(parent)
            Q_UNUSED(args)
            return new Impl(parentWidget);
        }
    }

    void registerCreator(const QString &keyword, const QMetaObject *metaObject, CreateInstanceFunction creator);
    static QWidget *widgetParent(QObject *parent);
    static void instantiationError(const char *className, const PluginMetaData &data, QString *errorText, QString *errorString);

    Q_DISABLE_COPY(PluginFactory)
    const std::unique_ptr<PluginFactoryPrivate> d;
};

}

/**
 * Declares the factory class @p name of a plugin, with the JSON metadata file @p jsonFile
 * (relative to the source file) and the statements @p registrations run by its constructor:
 *
 *     ORVEL_PLUGIN_FACTORY_WITH_JSON(VCardFactory, "vcard.json", registerPlugin<VCardDataSource>();)
 *     #include "vcarddatasource.moc"
 *
 * Use it once per plugin, at file scope of a .cpp file, and include that file's .moc.
 */
#define ORVEL_PLUGIN_FACTORY_WITH_JSON(name, jsonFile, registrations)                                                  \
    class name : public Orvel::PluginFactory                                                                           \
    {                                                                                                                  \
        Q_OBJECT                                                                                                       \
        Q_PLUGIN_METADATA(IID "org.quendal.orvel.PluginFactory" FILE jsonFile)                                         \
    public:                                                                                                            \
        explicit name()                                                                                                \
        {                                                                                                              \
            registrations                                                                                              \
        }                                                                                                              \
    };

#endif
