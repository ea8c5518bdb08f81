#ifndef ORVEL_TEST_ORVELPROCESS_H
#define ORVEL_TEST_ORVELPROCESS_H

#include <QByteArray>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

// What one run of the orvel command gave.
struct OrvelRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;

    /** Standard output as lines, without the final line break. */
    QStringList lines() const;
    /** Standard error as lines. */
    QStringList errorLines() const;
};

/**
 * A private copy of the sample address book, a person database and a plugin folder that holds
 * only the vCard plugin, in a temporary folder; runs the built orvel command on them.
 */
class OrvelSandbox
{
public:
    OrvelSandbox();

    bool isValid() const;
    QString path(const QString &relative = QString()) const;
    QString addressBooks() const;
    QString databasePath() const;

    /** Writes @p data as the file @p relative below the address books. */
    bool writeCard(const QString &relative, const QByteArray &data) const;

    /** Runs orvel with --db and --source-dir of the sandbox first, then @p arguments. */
    OrvelRun run(const QStringList &arguments) const;
    /** Runs orvel with @p arguments only. */
    OrvelRun runBare(const QStringList &arguments) const;
    /** Runs @p program with @p arguments only. */
    OrvelRun runProgram(const QString &program, const QStringList &arguments) const;

    /**
     * Runs orvel as run() does, on a terminal of its own (a pseudo-terminal without echo) that
     * is given @p input as typed; what it wrote to the terminal, output and errors, is in out.
     */
    OrvelRun runOnTerminal(const QStringList &arguments, const QByteArray &input = QByteArray()) const;

    QProcessEnvironment environment;

private:
    QTemporaryDir m_dir;
    bool m_valid = false;
};

#endif
