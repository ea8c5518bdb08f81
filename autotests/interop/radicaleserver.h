#ifndef ORVELTEST_RADICALESERVER_H
#define ORVELTEST_RADICALESERVER_H

#include "loopbackserver.h"

namespace OrvelTest
{

// A Radicale CardDAV server of its own on a free loopback port, storing into a folder the caller
// throws away. Any user name is accepted without a password check; each user owns the
// collections below "/<user>/". The server stops when this object goes, also after a failure.
class RadicaleServer : public LoopbackServer
{
public:
    RadicaleServer();

    /** Writes the configuration below @p folder and starts the server; false on any failure. */
    bool start(const QString &folder, int timeoutMs);

private:
    bool writeConfig(const QString &path, const QString &storage) const;
};

}

#endif
