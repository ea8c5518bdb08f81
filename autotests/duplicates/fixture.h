#ifndef DUPLICATES_FIXTURE_H
#define DUPLICATES_FIXTURE_H

// What the duplicate-detection tests share: a person store in a temporary folder, one in-memory
// address book as the only data source, a job runner and a catcher of log messages.

#include "fakeaddressbook.h"
#include "fakecontactsource.h"
#include "job.h"
#include "personmanager.h"
#include "personpluginmanager.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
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

class Environment
{
public:
    // Call from initTestCase(), before anything opens the store.
    bool setUp()
    {
        QStandardPaths::setTestModeEnabled(true);
        if (!m_dir.isValid()) {
            return false;
        }
        m_databasePath = m_dir.filePath(QStringLiteral("persondb"));
        PersonManager::instance(m_databasePath);
        m_book.setCompleteOnCreate(true);
        Orvel::PersonPluginManager::setAutoloadDataSourcePlugins(false);
        Orvel::PersonPluginManager::setDataSourcePlugins({{m_book.sourceId(), m_book.createSource()}});
        return true;
    }

    // Forgets every contact and every merge; call while no model is alive.
    void reset()
    {
        const QStringList uris = m_book.contacts().keys();
        for (const QString &uri : uris) {
            m_book.remove(uri);
        }
        const QStringList persons = PersonManager::instance()->allPersons().uniqueKeys();
        for (const QString &person : persons) {
            PersonManager::instance()->unmergeContact(person);
        }
    }

    OrvelTest::FakeAddressBook &book()
    {
        return m_book;
    }

    QString databasePath() const
    {
        return m_databasePath;
    }

private:
    QTemporaryDir m_dir;
    QString m_databasePath;
    OrvelTest::FakeAddressBook m_book;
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
    if (!finished.wait(5000)) {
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
