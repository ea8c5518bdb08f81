#ifndef ORVEL_TOOL_LOADWAIT_H
#define ORVEL_TOOL_LOADWAIT_H

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace Orvel
{
class PersonsModel;
}

// Runs the event loop until a persons model has loaded, or until it has gone a given time
// without any change: a large address book may take long, a stuck one makes no progress.
class LoadWait : public QObject
{
    Q_OBJECT
public:
    enum Outcome {
        Loaded,
        LoadedWithErrors,
        Stalled,
    };

    LoadWait(Orvel::PersonsModel *model, int idleLimitMs, QObject *parent = nullptr);
    ~LoadWait() override;

    Outcome wait();

private:
    void noteProgress();
    void checkIdle();

    Orvel::PersonsModel *const m_model;
    const int m_idleLimitMs;
    QElapsedTimer m_clock;
    qint64 m_lastProgressMs = 0;
    QTimer m_idle;
};

#endif
