// Test helper: merges the contact pairs test:a<i> + test:b<i>, i in [first, first + count),
// into the person database at <path>, once a line arrives on standard input (so that several
// helpers start merging together). Prints "<i> <person URI>" per pair, "<i> null" on failure.

#include <Orvel/personmanager.h>

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 4) {
        QTextStream(stderr) << "usage: store-merger <path> <first> <count>\n";
        return 2;
    }
    const int first = arguments.at(2).toInt();
    const int count = arguments.at(3).toInt();

    PersonManager *store = new PersonManager(arguments.at(1), &app);

    QFile input;
    input.open(stdin, QIODevice::ReadOnly);
    input.readLine();

    QTextStream out(stdout);
    for (int i = first; i < first + count; ++i) {
        const QString number = QString::number(i);
        const QString person = store->mergeContacts({QStringLiteral("test:a") + number, QStringLiteral("test:b") + number});
        out << i << ' ' << (person.isNull() ? QStringLiteral("null") : person) << '\n';
    }
    return 0;
}
