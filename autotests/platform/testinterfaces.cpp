/*
 * Defines the test base classes and keeps one atomic count, raised by Tracked's constructor and
 * lowered by its destructor.
 */
#include "testinterfaces.h"

#include <atomic>

namespace PlatformTest
{

namespace
{
std::atomic<int> trackedAlive{0};
}

Greeter::Greeter(QObject *parent)
    : QObject(parent)
{
}

Greeter::~Greeter() = default;

Tracked::Tracked(QObject *parent)
    : QObject(parent)
{
    ++trackedAlive;
}

Tracked::~Tracked()
{
    --trackedAlive;
}

int Tracked::alive()
{
    return trackedAlive;
}

}
