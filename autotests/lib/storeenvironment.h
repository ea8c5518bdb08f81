#ifndef ORVELTEST_STOREENVIRONMENT_H
#define ORVELTEST_STOREENVIRONMENT_H

// A person store in a temporary folder and one in-memory address book, "fake", as the only data
// source: what every test of a model or a widget over it needs. Header-only, since only tests
// that link OrvelCore use it.

#include "fakeaddressbook.h"
#include "fakecontactsource.h"
#include <Orvel/personmanager.h>
#include <Orvel/personpluginmanager.h>

#include <QStandardPaths>
#include <QTemporaryDir>

namespace OrvelTest
{

class StoreEnvironment
{
public:
    // Call from initTestCase(), before anything opens the store. With completeOnCreate, every
    // monitor of the book reports its initial fetch as soon as it exists.
    bool setUp(bool completeOnCreate = false)
    {
        QStandardPaths::setTestModeEnabled(true);
        if (!m_dir.isValid()) {
            return false;
        }
        m_databasePath = m_dir.filePath(QStringLiteral("persondb"));
        PersonManager::instance(m_databasePath);
        m_book.setCompleteOnCreate(completeOnCreate);
        Orvel::PersonPluginManager::setAutoloadDataSourcePlugins(false);
        Orvel::PersonPluginManager::setDataSourcePlugins({{m_book.sourceId(), m_book.createSource()}});
        return true;
    }

    // Forgets every contact and every merge; call while no model is alive.
    bool reset()
    {
        const QStringList uris = m_book.contacts().keys();
        for (const QString &uri : uris) {
            m_book.remove(uri);
        }
        bool unmerged = true;
        const QStringList persons = PersonManager::instance()->allPersons().uniqueKeys();
        for (const QString &person : persons) {
            unmerged = PersonManager::instance()->unmergeContact(person) && unmerged;
        }
        return unmerged;
    }

    FakeAddressBook &book()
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
    FakeAddressBook m_book;
};

}

#endif
