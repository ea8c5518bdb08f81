// Prints the name of every person of the "pair" source, one a line, sorted, once every source
// has loaded; exits with 1 when loading fails or takes longer than a minute.
#include <Orvel/personsmodel.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QStringList>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);

    Orvel::PersonsModel model;
    bool loaded = model.isInitialized();
    if (!loaded) {
        QObject::connect(&model, &Orvel::PersonsModel::modelInitialized, &app, [&loaded](bool success) {
            loaded = success;
            QCoreApplication::quit();
        });
        QTimer::singleShot(60000, &app, &QCoreApplication::quit);
        app.exec();
    }
    if (!loaded) {
        std::fprintf(stderr, "the data sources did not load\n");
        return 1;
    }

    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex person = model.index(row, 0);
        if (person.data(Orvel::PersonsModel::PersonUriRole).toString().startsWith(QLatin1String("pair:"))) {
            names.append(person.data(Qt::DisplayRole).toString());
        }
    }
    names.sort();
    for (const QString &name : qAsConst(names)) {
        std::printf("%s\n", qPrintable(name));
    }
    return 0;
}
