// Counts the persons of every data source through an installed Orvel, and the actions that the
// installed action plugins offer for the first of them by name.
#include <Orvel/abstractcontact.h>
#include <Orvel/actions.h>
#include <Orvel/personsmodel.h>
#include <Orvel/personssortfilterproxymodel.h>

#include <QAction>
#include <QApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);

    Orvel::PersonsModel model;
    Orvel::PersonsSortFilterProxyModel byName;
    byName.setSourceModel(&model);
    byName.sort(0);

    bool loaded = model.isInitialized();
    if (!loaded) {
        QObject::connect(&model, &Orvel::PersonsModel::modelInitialized, &app, [&loaded]() {
            loaded = true;
            QCoreApplication::quit();
        });
        // A source that never reports should not hang the program.
        QTimer::singleShot(60000, &app, &QCoreApplication::quit);
        app.exec();
    }
    if (!loaded) {
        std::fprintf(stderr, "the data sources did not finish loading\n");
        return 1;
    }

    std::printf("persons: %d\n", model.rowCount());
    if (byName.rowCount() > 0) {
        const QModelIndex first = byName.mapToSource(byName.index(0, 0));
        const QString name = model.contactCustomProperty(first, Orvel::AbstractContact::NameProperty).toString();
        const QString uri = first.data(Orvel::PersonsModel::PersonUriRole).toString();
        const QList<QAction *> actions = Orvel::actionsForPerson(uri, &app);
        std::printf("first: %s, actions: %d\n", qPrintable(name), int(actions.size()));
    }
    return 0;
}
