// Test helper: files one data source under two ids in the way given as the argument, lets a
// persons model use it, and exits; the plugin manager releases the sources at exit.

#include "fakeaddressbook.h"
#include "fakecontactsource.h"
#include "personmanager.h"
#include "personpluginmanager.h"
#include "personsmodel.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTextStream>

namespace PersonPluginManager = Orvel::PersonPluginManager;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString how = app.arguments().value(1);
    QTemporaryDir dir;
    PersonManager::instance(dir.filePath(QStringLiteral("persondb")));
    PersonPluginManager::setAutoloadDataSourcePlugins(false);

    // Outlives the sources: they are deleted only after main() returns.
    static OrvelTest::FakeAddressBook book(QStringLiteral("fake"));
    book.setCompleteOnCreate(true);
    book.add(QStringLiteral("fake://1"));
    Orvel::BasePersonsDataSource *shared = book.createSource();

    if (how == QLatin1String("added twice")) {
        PersonPluginManager::addDataSource(QStringLiteral("fake"), shared);
        PersonPluginManager::addDataSource(QStringLiteral("alias"), shared);
    } else if (how == QLatin1String("handed in together")) {
        PersonPluginManager::setDataSourcePlugins({{QStringLiteral("fake"), shared}, {QStringLiteral("alias"), shared}});
    } else if (how == QLatin1String("one id replaced")) {
        PersonPluginManager::addDataSource(QStringLiteral("fake"), shared);
        PersonPluginManager::addDataSource(QStringLiteral("alias"), shared);
        PersonPluginManager::addDataSource(QStringLiteral("fake"), book.createSource());
    } else {
        QTextStream(stderr) << "usage: shared-source \"added twice\" | \"handed in together\" | \"one id replaced\"\n";
        return 2;
    }

    {
        Orvel::PersonsModel model;
        if (model.rowCount() < 1) {
            return 3;
        }
    }
    // Replaced sources go by deleteLater().
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
