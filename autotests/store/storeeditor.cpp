// Test helper: once a line arrives on standard input, makes <count> random merges and unmerges
// (from the seed <seed>) among the contacts <prefix>0 ... <prefix><contacts - 1> in the person
// database at <path>, naming a linked contact by its person half of the time so that persons
// get merged as well. Prints one line per call as it goes; a count of 0 goes on until killed.

#include "personmanager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTextStream>

namespace
{
qint64 s_callMs = 0; // the last merge or unmerge, without the reads that chose its ids

// The contact, or half of the time its person when it has one.
QString anyId(PersonManager *store, QRandomGenerator *random, const QString &prefix, int contacts)
{
    const QString contact = prefix + QString::number(random->bounded(contacts));
    const QString person = store->personUriForContact(contact);
    return person.isEmpty() || random->bounded(2) == 0 ? contact : person;
}

QString step(PersonManager *store, QRandomGenerator *random, const QString &prefix, int contacts)
{
    if (random->bounded(3) == 0) {
        const QString id = anyId(store, random, prefix, contacts);
        QElapsedTimer timer;
        timer.start();
        const bool unmerged = store->unmergeContact(id);
        s_callMs = timer.elapsed();
        return QStringLiteral("unmerge ") + id + (unmerged ? QString() : QStringLiteral(" failed: ") + store->lastError());
    }
    QStringList ids;
    const int count = 2 + random->bounded(2);
    for (int i = 0; i < count; ++i) {
        ids << anyId(store, random, prefix, contacts);
    }
    QElapsedTimer timer;
    timer.start();
    const QString person = store->mergeContacts(ids);
    s_callMs = timer.elapsed();
    return QStringLiteral("merge ") + ids.join(QLatin1Char(' ')) + QStringLiteral(" -> ")
        + (person.isNull() ? QStringLiteral("null ") + store->lastError() : person);
}
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 6) {
        QTextStream(stderr) << "usage: store-editor <path> <prefix> <contacts> <seed> <count>\n";
        return 2;
    }
    const QString prefix = arguments.at(2);
    const int contacts = arguments.at(3).toInt();
    QRandomGenerator random(arguments.at(4).toUInt());
    const int count = arguments.at(5).toInt();

    PersonManager *store = new PersonManager(arguments.at(1), &app);

    QFile input;
    input.open(stdin, QIODevice::ReadOnly);
    input.readLine();

    QTextStream out(stdout);
    for (int i = 0; count == 0 || i < count; ++i) {
        QElapsedTimer timer;
        timer.start();
        const QString line = step(store, &random, prefix, contacts);
        out << line << (qEnvironmentVariableIsSet("ORVEL_EDITOR_TIMES") ? QStringLiteral(" [%1 ms] [call %2 ms]").arg(timer.elapsed()).arg(s_callMs) : QString()) << Qt::endl;
    }
    return 0;
}
