// A data-source plugin whose factory makes nothing, as one whose source cannot start would.
#include <Orvel/basepersonsdatasource.h>
#include <Orvel/pluginfactory.h>

class RefusingFactory : public Orvel::PluginFactory
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.quendal.orvel.PluginFactory" FILE "faultplugin.json")
protected:
    QObject *create(const char *iface, QWidget *parentWidget, QObject *parent, const QVariantList &args, const QString &keyword) override
    {
        Q_UNUSED(iface)
        Q_UNUSED(parentWidget)
        Q_UNUSED(parent)
        Q_UNUSED(args)
        Q_UNUSED(keyword)
        return nullptr;
    }
};

#include "refusingplugin.moc"
