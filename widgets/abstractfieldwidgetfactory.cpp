#include <Orvel/abstractfieldwidgetfactory.h>

namespace Orvel
{
// Empty for now: it is there so that members can be added without changing the class size.
class AbstractFieldWidgetFactoryPrivate
{
};

AbstractFieldWidgetFactory::AbstractFieldWidgetFactory(QObject *parent)
    : QObject(parent)
    , d(new AbstractFieldWidgetFactoryPrivate)
{
}

AbstractFieldWidgetFactory::~AbstractFieldWidgetFactory() = default;

int AbstractFieldWidgetFactory::fieldWeight() const
{
    return 100;
}

}
