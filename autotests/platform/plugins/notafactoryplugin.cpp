// Claims the Orvel interface, but its root object is no PluginFactory.
#include <QObject>

class NotAFactory : public QObject
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.quendal.orvel.PluginFactory")
};

#include "notafactoryplugin.moc"
