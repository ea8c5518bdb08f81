// Interfaces the test plugins implement. They live in a shared library so that a test program
// and the plugins share one meta-object per class, as real plugins share the Orvel libraries.
#ifndef ORVEL_TESTINTERFACES_H
#define ORVEL_TESTINTERFACES_H

#include "orvelplatformtest_export.h"

#include <QObject>
#include <QString>

namespace PlatformTest
{

class ORVELPLATFORMTEST_EXPORT Greeter : public QObject
{
    Q_OBJECT
public:
    explicit Greeter(QObject *parent);
    ~Greeter() override;
    virtual QString greeting() const = 0;
};

// Counts its living instances, so a test can see that a refused object was deleted.
class ORVELPLATFORMTEST_EXPORT Tracked : public QObject
{
    Q_OBJECT
public:
    explicit Tracked(QObject *parent);
    ~Tracked() override;
    static int alive();
};

}

#endif
