/*
 * Runs the orvel command as a child process over a folder of vCards and works out what its text
 * output should contain, so that a whole run can be timed and then checked. runTool() captures the
 * output, personLines() and duplicateLines() reduce it to counts, and expectedListing() derives
 * the same counts from the dataset's names. readFolder() reads such a folder without the command,
 * as a baseline.
 */
#include "endtoend.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QVector>

namespace OrvelBench
{

namespace
{
// No load of the bench's folders may take this long; the command's own timeout is left at its
// default, which is part of what is measured.
constexpr int toolDeadlineMs = 15 * 60 * 1000;

QList<QByteArray> outputLines(const QByteArray &out)
{
    // Splitting leaves an empty last piece after a final newline, and a single empty piece for no
    // output. Dropping it makes "a\nb\n" two lines and empty output none.
    QList<QByteArray> lines = out.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    return lines;
}
}

bool toolIsBuilt()
{
    return QFileInfo(QStringLiteral(ORVEL_BENCH_TOOL)).isExecutable() && QFileInfo(QStringLiteral(ORVEL_BENCH_PLUGIN_DIR)).isDir();
}

ToolRun runTool(const QString &folder, const QString &databasePath, const QStringList &arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(ORVEL_BENCH_PLUGIN_DIR));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(ORVEL_BENCH_TOOL),
                  QStringList{QStringLiteral("--db"), databasePath, QStringLiteral("--source"), QStringLiteral("vcard"),
                              QStringLiteral("--source-dir"), folder}
                      + arguments);
    ToolRun run;
    if (!process.waitForStarted() || !process.waitForFinished(toolDeadlineMs)) {
        // Reached when the command did not start or passed the deadline. The second wait lets the
        // killed process end before its QProcess is destroyed; the run returned has finished still
        // false and no output.
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    run.finished = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return run;
}

qint64 readFolder(const QString &folder)
{
    qint64 read = 0;
    const QStringList names = QDir(folder).entryList({QStringLiteral("*.vcf")}, QDir::Files, QDir::Name);
    for (const QString &name : names) {
        QFile file(folder + QLatin1Char('/') + name);
        if (file.open(QIODevice::ReadOnly)) {
            read += file.readAll().size();
        }
    }
    return read;
}

ExpectedListing expectedListing(const QVector<QString> &names, int count)
{
    // The names A, B, A with a count of 3 give three persons and one group of two; B, used once,
    // forms no group.
    QHash<QString, int> uses;
    for (int i = 0; i < count && i < names.size(); ++i) {
        ++uses[names.at(i)];
    }
    ExpectedListing expected;
    expected.persons = std::min(count, int(names.size()));
    for (auto it = uses.cbegin(); it != uses.cend(); ++it) {
        if (it.value() > 1) {
            ++expected.duplicateGroups;
            expected.duplicatePersons += it.value();
        }
    }
    return expected;
}

int personLines(const QByteArray &out)
{
    return outputLines(out).size();
}

// A group is its title line, then one tab-indented line per person; blank lines part groups.
void duplicateLines(const QByteArray &out, int *groups, int *persons)
{
    *groups = 0;
    *persons = 0;
    const QList<QByteArray> lines = outputLines(out);
    for (const QByteArray &line : lines) {
        if (line.startsWith('\t')) {
            ++*persons;
        } else if (!line.isEmpty()) {
            ++*groups;
        }
    }
}

}
