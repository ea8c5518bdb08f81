// Test helper: opens the person database at <path> and carries out one change, as another
// process of the user would: "keep A B", "forget A B" or "merge A B". Exits 0 when it worked.

#include <Orvel/personmanager.h>

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 5) {
        QTextStream(stderr) << "usage: store-apart <path> keep|forget|merge <uri> <uri>\n";
        return 2;
    }
    PersonManager store(arguments.at(1));
    const QString &action = arguments.at(2);
    const QString &first = arguments.at(3);
    const QString &second = arguments.at(4);
    bool done = false;
    if (action == QLatin1String("keep")) {
        done = store.keepApart(first, second);
    } else if (action == QLatin1String("forget")) {
        done = store.forgetKeepApart(first, second);
    } else if (action == QLatin1String("merge")) {
        done = !store.mergeContacts({first, second}).isNull();
    }
    return done ? 0 : 1;
}
