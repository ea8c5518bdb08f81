/*
 * Runs a xandikos child process on a loopback port and counts it as started only once that port
 * accepts a TCP connection. start() picks the port, which the polling loop and baseUrl() then use,
 * and stop() ends the process, also from the destructor.
 */
#include "xandikosserver.h"
#include "radicaleserver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QHostAddress>
#include <QTcpSocket>
#include <QThread>

namespace OrvelTest
{

XandikosServer::XandikosServer()
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

XandikosServer::~XandikosServer()
{
    stop();
}

bool XandikosServer::start(const QString &folder, int timeoutMs)
{
    m_port = freeLoopbackPort();
    if (m_port == 0 || !QDir().mkpath(folder)) {
        return false;
    }
    m_process.start(QStringLiteral("xandikos"),
                    {QStringLiteral("--defaults"), QStringLiteral("-d"), folder, QStringLiteral("-l"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                     QString::number(m_port)});
    // Each of the two waits gets the full timeout, so start() may take about twice timeoutMs; a
    // process that exits early ends the polling.
    return m_process.waitForStarted(timeoutMs) && waitUntilListening(timeoutMs);
}

void XandikosServer::stop()
{
    if (m_process.state() == QProcess::NotRunning) {
        return;
    }
    m_process.terminate();
    // terminate() is only a request, so kill() follows after ten seconds without an exit.
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QUrl XandikosServer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_port));
}

QString XandikosServer::log()
{
    return QString::fromUtf8(m_process.readAll());
}

bool XandikosServer::waitUntilListening(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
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
