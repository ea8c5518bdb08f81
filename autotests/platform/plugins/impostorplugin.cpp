// A factory that answers every request with an object of the wrong type.
#include "testinterfaces.h"

#include <Orvel/pluginfactory.h>

class ImpostorFactory : public Orvel::PluginFactory
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.quendal.orvel.PluginFactory" FILE "impostor.json")
protected:
    QObject *create(const char *iface, QWidget *parentWidget, QObject *parent, const QVariantList &args,
                    const QString &keyword) override
    {
        Q_UNUSED(iface)
        Q_UNUSED(parentWidget)
        Q_UNUSED(args)
        Q_UNUSED(keyword)
        return new PlatformTest::Tracked(parent);
    }
};

#include "impostorplugin.moc"
