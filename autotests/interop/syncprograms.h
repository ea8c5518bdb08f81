#ifndef ORVELTEST_SYNCPROGRAMS_H
#define ORVELTEST_SYNCPROGRAMS_H

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace OrvelTest
{

// The outcome of one run of a program: finished in time with exit status 0, and what it printed.
struct ProgramRun {
    bool succeeded = false;
    QString output; // standard output, then standard error

    QByteArray describe(const QString &what) const;
};

/**
 * Runs @p program to its end, at most @p timeoutMs, with @p input as its whole standard input, in
 * an environment whose home and XDG folders lie below @p home. A program still running then is
 * killed.
 */
ProgramRun runProgram(const QString &program, const QStringList &arguments, const QString &home, int timeoutMs,
                      const QByteArray &input = QByteArray());

// vdirsyncer keeping a local vCard folder ("fileext = .vcf") in step with one CardDAV collection;
// the server's copy wins a conflict.
class Vdirsyncer
{
public:
    /** Writes the configuration and status folders below @p folder. */
    bool configure(const QString &folder, const QString &localPath, const QUrl &collection, const QString &user);
    ProgramRun discover(int timeoutMs) const;
    ProgramRun sync(int timeoutMs) const;

private:
    ProgramRun run(const QString &command, int timeoutMs) const;

    QString m_folder;
    QString m_config;
};

// khard reading one address book folder.
class Khard
{
public:
    bool configure(const QString &folder, const QString &bookPath);
    ProgramRun run(const QStringList &arguments, int timeoutMs, const QByteArray &input = QByteArray()) const;

private:
    QString m_folder;
    QString m_config;
};

}

#endif
