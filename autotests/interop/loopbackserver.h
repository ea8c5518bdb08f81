#ifndef ORVELTEST_LOOPBACKSERVER_H
#define ORVELTEST_LOOPBACKSERVER_H

#include "childprocess.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>

namespace OrvelTest
{

// A server program of the test's own on a free loopback port, stopped when this object goes,
// also after a failure. Each server says how it is configured and started. Defined in this
// header alone, so that the benchmarks that build the servers' files need no other file.
class LoopbackServer
{
public:
    virtual ~LoopbackServer();

    void stop();

    /** http://127.0.0.1:<port>/ */
    QUrl baseUrl() const;

    /** What the server said, for failure messages. */
    QString log();

protected:
    explicit LoopbackServer(QProcess::ProcessChannelMode channels);

    /** Picks the port the server is to listen on; false when none is free. */
    bool choosePort();
    quint16 port() const;
    ChildProcess &process();

    /** Starts @p program and waits until it accepts connections on the port. */
    bool launch(const QString &program, const QStringList &arguments, int timeoutMs);

private:
    Q_DISABLE_COPY(LoopbackServer)
    bool waitUntilListening(int timeoutMs);

    ChildProcess m_process;
    quint16 m_port = 0;
};

/** A loopback port nobody listens on right now, or 0. */
quint16 freeLoopbackPort();


inline quint16 freeLoopbackPort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

inline LoopbackServer::LoopbackServer(QProcess::ProcessChannelMode channels)
{
    m_process.setProcessChannelMode(channels);
}

inline LoopbackServer::~LoopbackServer()
{
    stop();
}

inline void LoopbackServer::stop()
{
    if (m_process.state() == QProcess::NotRunning) {
        return;
    }
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

inline QUrl LoopbackServer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_port));
}

inline QString LoopbackServer::log()
{
    return QString::fromUtf8(m_process.readAllStandardError() + m_process.readAllStandardOutput());
}

inline bool LoopbackServer::choosePort()
{
    m_port = freeLoopbackPort();
    return m_port != 0;
}

inline quint16 LoopbackServer::port() const
{
    return m_port;
}

inline ChildProcess &LoopbackServer::process()
{
    return m_process;
}

inline bool LoopbackServer::launch(const QString &program, const QStringList &arguments, int timeoutMs)
{
    m_process.start(program, arguments);
    return m_process.waitForStarted(timeoutMs) && waitUntilListening(timeoutMs);
}

inline bool LoopbackServer::waitUntilListening(int timeoutMs)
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

#endif
