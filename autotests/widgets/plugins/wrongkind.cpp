// A valid plugin whose factory makes neither actions nor field widgets.
#include <Orvel/pluginfactory.h>

class NotAnInterface : public QObject
{
    Q_OBJECT
public:
    NotAnInterface(QObject *parent, const QVariantList &args)
        : QObject(parent)
    {
        Q_UNUSED(args)
    }
};

ORVEL_PLUGIN_FACTORY_WITH_JSON(WrongKindFactory, "wrongkind.json", registerPlugin<NotAnInterface>();)

#include "wrongkind.moc"
