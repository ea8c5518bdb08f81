#ifndef ORVELTEST_RADICALESERVER_H
#define ORVELTEST_RADICALESERVER_H

#include "childprocess.h"

#include <QString>
#include <QUrl>

namespace OrvelTest
{

// A Radicale CardDAV server of its own on a free loopback port, storing into a folder the caller
// throws away. Any user name is accepted without a password check; each user owns the
// collections below "/<user>/". The server stops when this object goes, also after a failure.
class RadicaleServer
{
public:
    RadicaleServer();
    ~RadicaleServer();

    /** Writes the configuration below @p folder and starts the server; false on any failure. */
    bool start(const QString &folder, int timeoutMs);
    void stop();

    /** http://127.0.0.1:<port>/ */
    QUrl baseUrl() const;

    /** What the server said on its standard error, for failure messages. */
    QString log();

private:
    Q_DISABLE_COPY(RadicaleServer)
    bool writeConfig(const QString &path, const QString &storage) const;
    bool waitUntilListening(int timeoutMs);

    ChildProcess m_process;
    quint16 m_port = 0;
};

/** A loopback port nobody listens on right now, or 0. */
quint16 freeLoopbackPort();

}

#endif
