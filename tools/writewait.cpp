/*
 * Catches the answer to one write through signals looked up by signature at run time. The
 * constructor connects them, so the object has to exist before the write can answer. The first
 * matching answer is kept and ends wait(); later signals change nothing.
 */
#include "writewait.h"

#include <QMetaObject>
#include <QTimer>

WriteWait::WriteWait(QObject *source, const QString &uri)
    : m_expected(uri)
{
    if (!source) {
        return;
    }
    const QMetaObject *meta = source->metaObject();
    // indexOfSignal() wants the normalized signature, without blanks; the string-based connect()
    // normalizes its own.
    m_answersLater = meta->indexOfSignal("writeFinished(QString,bool,QString)") >= 0;
    if (m_answersLater) {
        connect(source, SIGNAL(writeFinished(QString, bool, QString)), this, SLOT(onWriteFinished(QString, bool, QString)));
    }
    if (meta->indexOfSignal("conflict(QString,QString)") >= 0) {
        connect(source, SIGNAL(conflict(QString, QString)), this, SLOT(onConflict(QString, QString)));
    }
}

bool WriteWait::answersLater() const
{
    return m_answersLater;
}

bool WriteWait::wait(int ms)
{
    // The answer may have come before this call, when quitting the loop had no effect; running it
    // then would sit out the whole timeout.
    if (!m_answered) {
        QTimer::singleShot(ms, &m_loop, &QEventLoop::quit);
        m_loop.exec();
    }
    return m_answered;
}

QString WriteWait::uri() const
{
    return m_uri;
}

bool WriteWait::succeeded() const
{
    return m_answered && m_success;
}

QString WriteWait::error() const
{
    return m_error;
}

QString WriteWait::conflictKey() const
{
    return m_conflictKey;
}

bool WriteWait::hadConflict() const
{
    return m_conflict;
}

bool WriteWait::concerns(const QString &uri) const
{
    return m_expected.isEmpty() || uri == m_expected;
}

void WriteWait::onWriteFinished(const QString &uri, bool success, const QString &error)
{
    // Answers to other writes of the same source are passed over here.
    if (m_answered || !concerns(uri)) {
        return;
    }
    m_answered = true;
    m_uri = uri;
    m_success = success;
    m_error = error;
    m_loop.quit();
}

// Comes before the write's own answer, which then says it failed.
void WriteWait::onConflict(const QString &uri, const QString &key)
{
    if (!m_answered && concerns(uri)) {
        m_conflict = true;
        m_conflictKey = key;
    }
}
