/*
 * Runs command-line programs to their end and collects their exit state and output. runProgram()
 * does the work: it starts a child in an environment rooted in a test folder, feeds its input and
 * waits. Vdirsyncer and Khard each write a configuration file and then pass it to every run, so
 * configure() has to succeed before their other methods are called.
 */
#include "syncprograms.h"

#include "childprocess.h"

#include <QDir>
#include <QFile>

namespace OrvelTest
{

QByteArray ProgramRun::describe(const QString &what) const
{
    return (what + QLatin1String(" failed:\n") + output).toLocal8Bit();
}

static QProcessEnvironment isolatedEnvironment(const QString &home)
{
    // The XDG folders are set besides HOME because inherited values would otherwise lead a program
    // to the real user's configuration, data and cache.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QLatin1String("/.config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QLatin1String("/.local/share"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QLatin1String("/.cache"));
    // Both programs print and read UTF-8 only when the locale says so.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    environment.remove(QStringLiteral("VDIRSYNCER_CONFIG"));
    // Both spellings are set, as programs differ in which one they read. Requests to the loopback
    // server then bypass an inherited proxy.
    environment.insert(QStringLiteral("no_proxy"), QStringLiteral("127.0.0.1,localhost"));
    environment.insert(QStringLiteral("NO_PROXY"), QStringLiteral("127.0.0.1,localhost"));
    return environment;
}

static bool writeTextFile(const QString &path, const QString &text)
{
    QFile file(path);
    // Empty text counts as a failure, since write() then returns 0.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text.toUtf8()) > 0;
}

ProgramRun runProgram(const QString &program, const QStringList &arguments, const QString &home, int timeoutMs, const QByteArray &input)
{
    ChildProcess process;
    process.setProcessEnvironment(isolatedEnvironment(home));
    process.setWorkingDirectory(home);
    process.start(program, arguments);
    process.write(input);
    // Closing the channel gives the program an end of input once the data is written; without it,
    // one that reads to the end would wait until the time limit.
    process.closeWriteChannel();
    ProgramRun run;
    const bool finished = process.waitForStarted(timeoutMs) && process.waitForFinished(timeoutMs);
    if (!finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    run.succeeded = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    run.output = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    if (!finished) {
        run.output += QStringLiteral("\n(%1 did not finish in %2 ms)").arg(program).arg(timeoutMs);
    }
    return run;
}

bool Vdirsyncer::configure(const QString &folder, const QString &localPath, const QUrl &collection, const QString &user)
{
    // The text below is filled by one arg() call with four strings, which replaces the markers in
    // a single pass: a "%2" inside a path or URL is not taken for a marker.
    m_folder = folder;
    m_config = folder + QLatin1String("/vdirsyncer.conf");
    // One collection named by its URL: discover then asks nothing. A card edited on both sides
    // since the last sync is taken from the server, as most users set it up.
    const QString text = QStringLiteral("[general]\nstatus_path = \"%1/status\"\n\n"
                                        "[pair book]\na = \"local\"\nb = \"server\"\ncollections = null\n"
                                        "conflict_resolution = \"b wins\"\n\n"
                                        "[storage local]\ntype = \"filesystem\"\npath = \"%2\"\nfileext = \".vcf\"\n\n"
                                        "[storage server]\ntype = \"carddav\"\nurl = \"%3\"\nusername = \"%4\"\npassword = \"x\"\n")
                             .arg(folder, localPath, collection.toString(), user);
    return QDir().mkpath(folder + QLatin1String("/status")) && QDir().mkpath(localPath) && writeTextFile(m_config, text);
}

ProgramRun Vdirsyncer::discover(int timeoutMs) const
{
    // vdirsyncer wants a discover before the first sync of a pair; it records the result below the
    // status path.
    return run(QStringLiteral("discover"), timeoutMs);
}

ProgramRun Vdirsyncer::sync(int timeoutMs) const
{
    return run(QStringLiteral("sync"), timeoutMs);
}

ProgramRun Vdirsyncer::run(const QString &command, int timeoutMs) const
{
    return runProgram(QStringLiteral("vdirsyncer"), {QStringLiteral("--config"), m_config, command}, m_folder, timeoutMs);
}

bool Khard::configure(const QString &folder, const QString &bookPath)
{
    m_folder = folder;
    m_config = folder + QLatin1String("/khard.conf");
    // /bin/false as editor makes a command that would open one fail at once instead of waiting for
    // a user.
    const QString text = QStringLiteral("[addressbooks]\n[[book]]\npath = %1\n\n"
                                        "[general]\ndefault_action = list\neditor = /bin/false\nmerge_editor = /bin/false\n\n"
                                        "[contact table]\ndisplay = formatted_name\n")
                             .arg(bookPath);
    return QDir().mkpath(folder) && writeTextFile(m_config, text);
}

ProgramRun Khard::run(const QStringList &arguments, int timeoutMs, const QByteArray &input) const
{
    // --config is a global option, so it goes before the subcommand in the arguments.
    return runProgram(QStringLiteral("khard"), QStringList{QStringLiteral("--config"), m_config} + arguments, m_folder, timeoutMs, input);
}

}
