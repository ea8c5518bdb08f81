#ifndef ORVELTEST_CHILDPROCESS_H
#define ORVELTEST_CHILDPROCESS_H

#include <QProcess>

namespace OrvelTest
{

// A process that the kernel terminates when the test dies, however it dies: a crash, a
// watchdog or a kill leaves no server or synchroniser running.
class ChildProcess : public QProcess
{
public:
    ChildProcess();

protected:
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    void setupChildProcess() override;
#endif
};

}

#endif
