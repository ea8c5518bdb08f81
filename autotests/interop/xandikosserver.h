#ifndef ORVELTEST_XANDIKOSSERVER_H
#define ORVELTEST_XANDIKOSSERVER_H

#include "loopbackserver.h"

namespace OrvelTest
{

// A Xandikos CardDAV server of its own on a free loopback port, serving a folder the caller
// throws away, with its default principal "/user/" and address book
// "/user/contacts/addressbook/". No authentication. Stops when this object goes.
class XandikosServer : public LoopbackServer
{
public:
    XandikosServer();

    bool start(const QString &folder, int timeoutMs);
};

}

#endif
