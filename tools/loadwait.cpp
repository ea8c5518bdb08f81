#include "loadwait.h"

#include "personsmodel.h"

#include <QEventLoop>

LoadWait::LoadWait(Orvel::PersonsModel *model, int idleLimitMs, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_idleLimitMs(idleLimitMs)
{
    m_idle.setSingleShot(true);
    connect(&m_idle, &QTimer::timeout, this, &LoadWait::checkIdle);
    // Every change of the model is progress. Restarting the timer on each would cost more than
    // the change itself at 100,000 contacts, so a change only notes the time.
    connect(model, &QAbstractItemModel::rowsInserted, this, &LoadWait::noteProgress);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &LoadWait::noteProgress);
    connect(model, &QAbstractItemModel::dataChanged, this, &LoadWait::noteProgress);
    connect(model, &QAbstractItemModel::modelReset, this, &LoadWait::noteProgress);
    connect(model, &QAbstractItemModel::layoutChanged, this, &LoadWait::noteProgress);
}

LoadWait::~LoadWait() = default;

LoadWait::Outcome LoadWait::wait()
{
    bool initialized = false;
    bool success = false;
    QEventLoop loop;
    const QMetaObject::Connection initialization = connect(m_model, &Orvel::PersonsModel::modelInitialized, &loop, [&](bool ok) {
        initialized = true;
        success = ok;
        loop.quit();
    });
    const QMetaObject::Connection stall = connect(&m_idle, &QTimer::timeout, &loop, [&]() {
        if (!m_idle.isActive()) {
            loop.quit();
        }
    });
    m_clock.start();
    m_lastProgressMs = 0;
    m_idle.start(m_idleLimitMs);
    loop.exec();
    m_idle.stop();
    disconnect(initialization);
    disconnect(stall);
    if (!initialized) {
        return Stalled;
    }
    return success ? Loaded : LoadedWithErrors;
}

void LoadWait::noteProgress()
{
    m_lastProgressMs = m_clock.elapsed();
}

// Waits on for the rest of the limit when something changed meanwhile.
void LoadWait::checkIdle()
{
    const qint64 idle = m_clock.elapsed() - m_lastProgressMs;
    if (idle < m_idleLimitMs) {
        m_idle.start(int(m_idleLimitMs - idle));
    }
}
