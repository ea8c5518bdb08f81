#include <Orvel/abstractpersonaction.h>

namespace Orvel
{

AbstractPersonAction::AbstractPersonAction(QObject *parent)
    : QObject(parent)
{
}

AbstractPersonAction::~AbstractPersonAction() = default;

}
