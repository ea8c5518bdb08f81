#ifndef DUPLICATES_FIXTURE_H
#define DUPLICATES_FIXTURE_H

// What the duplicate-detection tests share: a person store in a temporary folder, one in-memory
// address book as the only data source, a job runner and a catcher of log messages.

#include <Orvel/job.h>
#include "storeenvironment.h"

#include <QSignalSpy>
#include <QTest>

namespace DuplicatesTest
{

inline QString contactUri(int number)
{
    return QStringLiteral("fake://%1").arg(number, 5, 10, QLatin1Char('0'));
}

inline QVariantMap named(const QVariant &name)
{
    QVariantMap properties;
    if (name.isValid()) {
        properties.insert(QStringLiteral("name"), name);
    }
    return properties;
}

// The duplicate tests' models are initialised as soon as they are built.
class Environment : public OrvelTest::StoreEnvironment
{
public:
    bool setUp()
    {
        return StoreEnvironment::setUp(true);
    }
};

// Starts the job and lets the event loop run it. The work must not happen inside start(), and
// result and finished must each come once, with the job.
inline bool runJob(Orvel::Job *job)
{
    QSignalSpy result(job, &Orvel::Job::result);
    QSignalSpy finished(job, &Orvel::Job::finished);
    if (!result.isValid() || !finished.isValid()) {
        return false;
    }
    job->start();
    if (!result.isEmpty() || !finished.isEmpty()) {
        qWarning("the job ran inside start()");
        return false;
    }
    // The search runs in slices between events; under a sanitizer on a busy machine a large one
    // takes many seconds, so the wait is for a job that hangs, not for one that is slow.
    if (!finished.wait(120000)) {
        qWarning("the job did not finish");
        return false;
    }
    return result.count() == 1 && finished.count() == 1 && result.at(0).at(0).value<Orvel::Job *>() == job
        && finished.at(0).at(0).value<Orvel::Job *>() == job;
}

// Collects the warnings logged while it lives.
class WarningLog
{
public:
    WarningLog()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&WarningLog::handle);
    }
    ~WarningLog()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    QStringList messages(const char *category = "lumo.orvel.core") const
    {
        QStringList result;
        for (const auto &entry : m_entries) {
            if (entry.first == QLatin1String(category)) {
                result.append(entry.second);
            }
        }
        return result;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (type == QtWarningMsg && s_current) {
            s_current->m_entries.append({QString::fromLatin1(context.category), message});
        }
        if (s_current && s_current->m_previous) {
            s_current->m_previous(type, context, message);
        }
    }

    static inline WarningLog *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    QVector<QPair<QString, QString>> m_entries;
};

}

#endif
