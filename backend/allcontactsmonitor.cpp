#include <Orvel/allcontactsmonitor.h>

namespace Orvel
{

class AllContactsMonitorPrivate
{
public:
    bool initialFetchComplete = false;
    bool initialFetchSuccess = false;
};

AllContactsMonitor::AllContactsMonitor()
    : d(new AllContactsMonitorPrivate)
{
}

AllContactsMonitor::~AllContactsMonitor() = default;

QMap<QString, AbstractContact::Ptr> AllContactsMonitor::contacts()
{
    return {};
}

bool AllContactsMonitor::isInitialFetchComplete() const
{
    return d->initialFetchComplete;
}

bool AllContactsMonitor::initialFetchSuccess() const
{
    return d->initialFetchSuccess;
}

void AllContactsMonitor::emitInitialFetchComplete(bool success)
{
    d->initialFetchComplete = true;
    d->initialFetchSuccess = success;
    Q_EMIT initialFetchComplete(success);
}

}
