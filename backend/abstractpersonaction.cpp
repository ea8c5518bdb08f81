#include <Orvel/abstractpersonaction.h>

namespace Orvel
{

// Empty for now: it is there so that members can be added without changing the class size.
class AbstractPersonActionPrivate
{
};

AbstractPersonAction::AbstractPersonAction(QObject *parent)
    : QObject(parent)
    , d(new AbstractPersonActionPrivate)
{
}

AbstractPersonAction::~AbstractPersonAction() = default;

}
