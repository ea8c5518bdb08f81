#ifndef ORVEL_TESTPLUGINCOUNTERS_H
#define ORVEL_TESTPLUGINCOUNTERS_H

#include <QCoreApplication>
#include <QVariant>

// The test plugins report to the test program through dynamic properties of the application
// object, the one object both sides share without a common library.
namespace TestPluginCounters
{
inline void add(const char *name, int delta)
{
    qApp->setProperty(name, qApp->property(name).toInt() + delta);
}
}

#endif
