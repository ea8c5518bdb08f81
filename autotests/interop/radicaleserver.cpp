/*
 * Turns a folder of the caller's into a whole Radicale setup, with configuration, storage and home
 * below it, then launches the program on a port picked beforehand.
 */
#include "radicaleserver.h"

#include <QDir>
#include <QFile>

namespace OrvelTest
{

RadicaleServer::RadicaleServer()
    : LoopbackServer(QProcess::SeparateChannels)
{
}

bool RadicaleServer::start(const QString &folder, int timeoutMs)
{
    const QString config = folder + QLatin1String("/radicale.conf");
    if (!choosePort() || !writeConfig(config, folder + QLatin1String("/storage"))) {
        return false;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), folder);
    process().setProcessEnvironment(environment);
    process().setWorkingDirectory(folder);
    return launch(QStringLiteral("radicale"), {QStringLiteral("--config"), config}, timeoutMs);
}

bool RadicaleServer::writeConfig(const QString &path, const QString &storage) const
{
    QFile file(path);
    // mkpath() also creates the parents of storage, among them the folder the configuration file
    // goes into; opened first, the file would fail in a folder not there yet.
    if (!QDir().mkpath(storage) || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    const QString text = QStringLiteral("[server]\nhosts = 127.0.0.1:%1\n"
                                        "[auth]\ntype = none\n"
                                        "[rights]\ntype = owner_only\n"
                                        "[storage]\nfilesystem_folder = %2\n"
                                        "[web]\ntype = none\n"
                                        "[logging]\nlevel = warning\n")
                             .arg(port())
                             .arg(storage);
    return file.write(text.toUtf8()) > 0;
}

}
