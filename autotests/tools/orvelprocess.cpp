#include "orvelprocess.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace
{
QStringList splitLines(const QByteArray &data)
{
    QString text = QString::fromUtf8(data);
    if (text.endsWith(QLatin1Char('\n'))) {
        text.chop(1);
    }
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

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
    m_valid = QDir().mkpath(plugins) && QFile::link(QStringLiteral(ORVEL_VCARD_PLUGIN), plugins + QLatin1String("/orvel_vcard.so"))
        && copyTree(QStringLiteral(ORVEL_SAMPLE_DIR), addressBooks()) && QDir().mkpath(path(QStringLiteral("home")));

    environment = QProcessEnvironment::systemEnvironment();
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
    return path(QStringLiteral("persondb"));
}

bool OrvelSandbox::writeCard(const QString &relative, const QByteArray &data) const
{
    QFile file(addressBooks() + QLatin1Char('/') + relative);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

OrvelRun OrvelSandbox::run(const QStringList &arguments) const
{
    return runBare(QStringList{QStringLiteral("--db"), databasePath(), QStringLiteral("--source-dir"), addressBooks()} + arguments);
}

OrvelRun OrvelSandbox::runBare(const QStringList &arguments) const
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(ORVEL_TOOL), arguments);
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
