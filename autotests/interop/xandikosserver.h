#ifndef ORVELTEST_XANDIKOSSERVER_H
#define ORVELTEST_XANDIKOSSERVER_H

#include "childprocess.h"

#include <QString>
#include <QUrl>

namespace OrvelTest
{

// A Xandikos CardDAV server of its own on a free loopback port, serving a folder the caller
// throws away, with its default principal "/user/" and address book
// "/user/contacts/addressbook/". No authentication. Stops when this object goes.
class XandikosServer
{
public:
    XandikosServer();
    ~XandikosServer();

    bool start(const QString &folder, int timeoutMs);
    void stop();
    QUrl baseUrl() const;
    QString log();

private:
    Q_DISABLE_COPY(XandikosServer)
    bool waitUntilListening(int timeoutMs);

    ChildProcess m_process;
    quint16 m_port = 0;
};

}

#endif
