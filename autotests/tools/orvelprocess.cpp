/*
 * Runs the orvel command for the tests inside a temporary folder and collects its exit code and
 * output. The sandbox constructor lays out the plugin link, the copied address books and the home
 * folder, and fills the public environment that is handed to the child at each run, so a test may
 * change it between runs. run() and runBare() end in runProgram(), which uses pipes;
 * runOnTerminal() forks onto a pseudo-terminal, where output and errors arrive as one stream.
 * Either way exitCode stays -1 unless the command ended by itself.
 */
#include "orvelprocess.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QProcess>

#include <cerrno>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace
{
// Only one final line break is dropped, so "a\n\n" gives "a" and an empty line, while "\n" alone
// gives an empty list.
QStringList splitLines(const QByteArray &data)
{
    QString text = QString::fromUtf8(data);
    if (text.endsWith(QLatin1Char('\n'))) {
        text.chop(1);
    }
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

// A terminal as a person types on it, but silent: lines are read whole, nothing is echoed,
// and line breaks go out as they are.
termios quietTerminal()
{
    termios settings{};
    // Raw mode switches off echo, output conversion, line reading and signal keys; the lines below
    // bring back only what typed answers need.
    cfmakeraw(&settings);
    settings.c_iflag |= ICRNL;
    settings.c_lflag |= ICANON | ISIG;
    // With ICANON on, byte 4 (Ctrl+D) at the start of a line ends the input, which lets a test
    // type the end of input.
    settings.c_cc[VEOF] = 4;
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    return settings;
}

std::vector<QByteArray> toBytes(const QStringList &strings)
{
    std::vector<QByteArray> bytes;
    for (const QString &string : strings) {
        bytes.push_back(string.toLocal8Bit());
    }
    return bytes;
}

// The pointers lead into the buffers of bytes, which must stay alive and unchanged until execve
// has run. The null at the end is how execve finds the end of the list.
std::vector<char *> pointersTo(std::vector<QByteArray> &bytes)
{
    std::vector<char *> pointers;
    for (QByteArray &item : bytes) {
        pointers.push_back(item.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// Everything the terminal's other side writes until it closes; false when that takes too long.
bool readUntilClosed(int terminal, QByteArray *data)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 60000) {
        pollfd ready{terminal, POLLIN, 0};
        // Waiting at most a second per round lets the 60 second limit be checked even when nothing
        // arrives. A timeout and a failed poll both just go round again.
        if (poll(&ready, 1, 1000) <= 0) {
            continue;
        }
        char buffer[4096];
        const ssize_t count = read(terminal, buffer, sizeof buffer);
        if (count > 0) {
            data->append(buffer, int(count));
        } else if (count == 0 || errno != EINTR) {
            return true; // EIO: every writer has gone
        }
    }
    return false;
}

// Copies files with their folders; a folder without files is not made. The part after from keeps
// its leading slash, so from must not end in one: "/s/work/a.vcf" below "/s" becomes to +
// "/work/a.vcf".
bool copyTree(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = to + source.mid(from.size());
        if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !QFile::copy(source, target)) {
            return false;
        }
    }
    return true;
}
}

QStringList OrvelRun::lines() const
{
    return splitLines(out);
}

QStringList OrvelRun::errorLines() const
{
    return splitLines(err);
}

OrvelSandbox::OrvelSandbox()
{
    if (!m_dir.isValid()) {
        return;
    }
    // Only the plugin under test: other plugins of the build tree would add their contacts.
    const QString plugins = path(QStringLiteral("plugins/orvel/datasource"));
    // The folder must exist before the link is made in it, and the chain stops at the first step
    // that fails, leaving the sandbox invalid.
    m_valid = QDir().mkpath(plugins) && QFile::link(QStringLiteral(ORVEL_VCARD_PLUGIN), plugins + QLatin1String("/orvel_vcard.so"))
        && copyTree(QStringLiteral(ORVEL_SAMPLE_DIR), addressBooks()) && QDir().mkpath(path(QStringLiteral("home")));

    environment = QProcessEnvironment::systemEnvironment();
    // Settings of whoever runs the tests must not reach the command: logging rules could add lines
    // to an error output that tests expect to be empty. The home and XDG folders below are moved
    // into the sandbox for the same reason.
    environment.remove(QStringLiteral("ORVEL_VCARD_PATH"));
    environment.remove(QStringLiteral("QT_LOGGING_RULES"));
    environment.insert(QStringLiteral("QT_PLUGIN_PATH"), path(QStringLiteral("plugins")));
    environment.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("home/data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("home/config")));
}

bool OrvelSandbox::isValid() const
{
    return m_valid;
}

QString OrvelSandbox::path(const QString &relative) const
{
    return relative.isEmpty() ? m_dir.path() : m_dir.filePath(relative);
}

QString OrvelSandbox::addressBooks() const
{
    return path(QStringLiteral("addressbook"));
}

QString OrvelSandbox::databasePath() const
{
    // The constructor does not create this file; a test that needs it prepared does so itself.
    return path(QStringLiteral("persondb"));
}

bool OrvelSandbox::writeCard(const QString &relative, const QByteArray &data) const
{
    QFile file(addressBooks() + QLatin1Char('/') + relative);
    // Opening makes no folders, so the book must be there already. An existing card of that name
    // is replaced.
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

OrvelRun OrvelSandbox::run(const QStringList &arguments) const
{
    return runBare(QStringList{QStringLiteral("--db"), databasePath(), QStringLiteral("--source-dir"), addressBooks()} + arguments);
}

OrvelRun OrvelSandbox::runBare(const QStringList &arguments) const
{
    return runProgram(QStringLiteral(ORVEL_TOOL), arguments);
}

OrvelRun OrvelSandbox::runProgram(const QString &program, const QStringList &arguments) const
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    OrvelRun result;
    // A guard against a hung command, not a measure of speed.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        result.err = "orvel did not finish";
        return result;
    }
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

OrvelRun OrvelSandbox::runOnTerminal(const QStringList &arguments, const QByteArray &input) const
{
    const QStringList all = QStringList{QStringLiteral(ORVEL_TOOL), QStringLiteral("--db"), databasePath(), QStringLiteral("--source-dir"), addressBooks()}
        + arguments;
    // Everything is converted before the fork, so that the child has nothing left to do but
    // execve, or _exit when that fails.
    std::vector<QByteArray> argumentBytes = toBytes(all);
    std::vector<QByteArray> environmentBytes = toBytes(environment.toStringList());
    std::vector<char *> argv = pointersTo(argumentBytes);
    std::vector<char *> envp = pointersTo(environmentBytes);
    termios settings = quietTerminal();

    OrvelRun result;
    int terminal = -1;
    const pid_t child = forkpty(&terminal, nullptr, &settings, nullptr);
    if (child < 0) {
        result.err = "no pseudo-terminal";
        return result;
    }
    if (child == 0) {
        execve(argv.front(), argv.data(), envp.data());
        // _exit leaves out the exit handlers and buffers that the child inherited from the test.
        // 127 is what shells report for a command that cannot be run.
        _exit(127);
    }
    // Kept by the terminal until read, as typed ahead.
    if (!input.isEmpty() && write(terminal, input.constData(), size_t(input.size())) != input.size()) {
        result.err = "could not type the input";
    }
    const bool closed = readUntilClosed(terminal, &result.out);
    if (!closed) {
        // Without the kill, waitpid below would block for as long as the hung command lives. It is
        // still waited for, so no zombie stays behind.
        kill(child, SIGKILL);
        result.err = "orvel did not finish";
    }
    close(terminal);
    int status = 0;
    waitpid(child, &status, 0);
    if (closed && WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    }
    return result;
}
