#include <Orvel/abstractfieldwidgetfactory.h>

namespace Orvel
{
AbstractFieldWidgetFactory::AbstractFieldWidgetFactory(QObject *parent)
    : QObject(parent)
{
}

AbstractFieldWidgetFactory::~AbstractFieldWidgetFactory() = default;

int AbstractFieldWidgetFactory::fieldWeight() const
{
    return 100;
}

}
