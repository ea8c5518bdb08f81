// A good plugin whose metadata has no "Id"; its Greeter takes no argument list.
#include "testinterfaces.h"

#include <Orvel/pluginfactory.h>

class AnonymousGreeter : public PlatformTest::Greeter
{
    Q_OBJECT
public:
    explicit AnonymousGreeter(QObject *parent)
        : PlatformTest::Greeter(parent)
    {
    }

    QString greeting() const override
    {
        return QStringLiteral("hi");
    }
};

ORVEL_PLUGIN_FACTORY_WITH_JSON(AnonymousGreeterFactory, "anonymous.json", registerPlugin<AnonymousGreeter>();)

#include "anonymousplugin.moc"
