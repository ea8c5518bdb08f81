// orvel-demo: lists the contacts of every data-source plugin, one per line:
//     <contact URI> <tab> <name> <tab> <e-mail>
// Run it with QT_PLUGIN_PATH pointing at the plugin folder (make demo does).

#include "abstractcontact.h"
#include "allcontactsmonitor.h"
#include "basepersonsdatasource.h"

#include "pluginfactory.h"
#include "pluginmetadata.h"

#include <QCoreApplication>
#include <QSet>
#include <QSharedPointer>
#include <QTextStream>
#include <QTimer>

#include <memory>
#include <vector>

// Loads the data-source plugins, waits for their monitors to finish the first load, and prints the
// contacts as tab-separated lines. A plugin that cannot be instantiated is reported on stderr and
// skipped; finding none at all ends with exit code 1. The event loop runs only if a monitor is
// still loading, and ends when the last one reports or after ten seconds; whatever is there by
// then is printed.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);

    const QVector<Orvel::PluginMetaData> plugins = Orvel::PluginMetaData::findPlugins(QStringLiteral("orvel/datasource"));
    if (plugins.isEmpty()) {
        err << "No data-source plugins in orvel/datasource; is QT_PLUGIN_PATH set?\n";
        return 1;
    }

    std::vector<std::unique_ptr<Orvel::BasePersonsDataSource>> sources;
    QVector<QSharedPointer<Orvel::AllContactsMonitor>> monitors;
    for (const Orvel::PluginMetaData &plugin : plugins) {
        const auto result = Orvel::PluginFactory::instantiatePlugin<Orvel::BasePersonsDataSource>(plugin);
        if (!result) {
            err << "Skipping " << plugin.fileName() << ": " << result.errorText << '\n';
            continue;
        }
        // The vector owns the source from here on; result.plugin stays usable as a plain pointer
        // on the next line.
        sources.emplace_back(result.plugin);
        monitors.append(result.plugin->allContactsMonitor());
    }

    // Sources may load asynchronously: wait for every first load, but not forever.
    QSet<Orvel::AllContactsMonitor *> loading;
    for (const auto &monitor : qAsConst(monitors)) {
        // A monitor that has finished may have sent its signal already, so waiting for it could
        // run into the timeout.
        if (monitor->isInitialFetchComplete()) {
            continue;
        }
        loading.insert(monitor.data());
        QObject::connect(monitor.data(), &Orvel::AllContactsMonitor::initialFetchComplete, &app, [&loading, monitor = monitor.data()] {
            loading.remove(monitor);
            if (loading.isEmpty()) {
                QCoreApplication::quit();
            }
        });
    }
    // With nothing left to load, no signal would end the event loop, so it is not entered.
    if (!loading.isEmpty()) {
        QTimer::singleShot(10000, &app, [&err] {
            err << "Some sources did not finish loading; listing what is there.\n";
            err.flush();
            QCoreApplication::quit();
        });
        app.exec();
    }

    for (const auto &monitor : qAsConst(monitors)) {
        const QMap<QString, Orvel::AbstractContact::Ptr> contacts = monitor->contacts();
        // QMap iterates in key order, so the contacts of each source come out sorted by URI.
        for (auto it = contacts.cbegin(); it != contacts.cend(); ++it) {
            out << it.key() << '\t' << it.value()->customProperty(Orvel::AbstractContact::NameProperty).toString() << '\t'
                << it.value()->customProperty(Orvel::AbstractContact::EmailProperty).toString() << '\n';
        }
    }
    out.flush();

    // The monitors are let go before the sources that made them, and both while app still exists.
    monitors.clear();
    sources.clear();
    return 0;
}
