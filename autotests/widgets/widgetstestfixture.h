#ifndef WIDGETSTESTFIXTURE_H
#define WIDGETSTESTFIXTURE_H

// What the widget tests share: a person store in a temporary folder and one in-memory address
// book, "fake", as the only data source.

#include "fakeaddressbook.h"
#include "fakecontactsource.h"
#include "personmanager.h"
#include "personpluginmanager.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace WidgetsTest
{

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
        PersonManager::instance(m_dir.filePath(QStringLiteral("persondb")));
        Orvel::PersonPluginManager::setAutoloadDataSourcePlugins(false);
        Orvel::PersonPluginManager::addDataSource(m_book.sourceId(), m_book.createSource());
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

    OrvelTest::FakeAddressBook &book()
    {
        return m_book;
    }

private:
    QTemporaryDir m_dir;
    OrvelTest::FakeAddressBook m_book;
};

#ifdef WIDGETS_TEST_PLUGIN_DIR
// Loads the action and field plugins from the tests' own folder only. One of them is of the
// wrong kind on purpose, and the plugin facility would warn about it on every load.
inline void useTestPlugins()
{
    QCoreApplication::setLibraryPaths({QStringLiteral(WIDGETS_TEST_PLUGIN_DIR)});
    QLoggingCategory::setFilterRules(QStringLiteral("lumo.orvel.platform.warning=false"));
}
#endif

}

#endif
