/*
 * Runs one Radicale process for a test. start() picks a port, writes a configuration naming it,
 * launches the program and polls until a connection succeeds. The port kept in m_port ties the
 * configuration, the polling and baseUrl() together, so baseUrl() is of use only after start().
 */
#include "radicaleserver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace OrvelTest
{

quint16 freeLoopbackPort()
{
    // Port 0 lets the system choose. The probe closes on return, which frees the port for the
    // server but does not reserve it.
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

RadicaleServer::RadicaleServer()
{
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
}

RadicaleServer::~RadicaleServer()
{
    stop();
}

bool RadicaleServer::start(const QString &folder, int timeoutMs)
{
    m_port = freeLoopbackPort();
    const QString config = folder + QLatin1String("/radicale.conf");
    if (m_port == 0 || !writeConfig(config, folder + QLatin1String("/storage"))) {
        return false;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), folder);
    m_process.setProcessEnvironment(environment);
    m_process.setWorkingDirectory(folder);
    m_process.start(QStringLiteral("radicale"), {QStringLiteral("--config"), config});
    // Each wait has the full limit, so start() can take about twice timeoutMs.
    return m_process.waitForStarted(timeoutMs) && waitUntilListening(timeoutMs);
}

void RadicaleServer::stop()
{
    if (m_process.state() == QProcess::NotRunning) {
        return;
    }
    // A polite end first, up to 10 s, then a kill with 5 s more.
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QUrl RadicaleServer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_port));
}

QString RadicaleServer::log()
{
    // Reading empties the buffers: a second call returns only what was printed since.
    return QString::fromUtf8(m_process.readAllStandardError() + m_process.readAllStandardOutput());
}

bool RadicaleServer::writeConfig(const QString &path, const QString &storage) const
{
    QFile file(path);
    // Creating the storage folder also creates its parent, where the configuration file is opened
    // next.
    if (!QDir().mkpath(storage) || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    const QString text = QStringLiteral("[server]\nhosts = 127.0.0.1:%1\n"
                                        "[auth]\ntype = none\n"
                                        "[rights]\ntype = owner_only\n"
                                        "[storage]\nfilesystem_folder = %2\n"
                                        "[web]\ntype = none\n"
                                        "[logging]\nlevel = warning\n")
                             .arg(m_port)
                             .arg(storage);
    return file.write(text.toUtf8()) > 0;
}

bool RadicaleServer::waitUntilListening(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
        // A refused socket is dropped and a new one tried after 100 ms.
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_port);
        if (socket.waitForConnected(500)) {
            return true;
        }
        QThread::msleep(100);
    }
    return false;
}

}
