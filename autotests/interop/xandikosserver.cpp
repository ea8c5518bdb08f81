#include "xandikosserver.h"

#include <QDir>

namespace OrvelTest
{

XandikosServer::XandikosServer()
    : LoopbackServer(QProcess::MergedChannels)
{
}

bool XandikosServer::start(const QString &folder, int timeoutMs)
{
    if (!choosePort() || !QDir().mkpath(folder)) {
        return false;
    }
    return launch(QStringLiteral("xandikos"),
                  {QStringLiteral("--defaults"), QStringLiteral("-d"), folder, QStringLiteral("-l"), QStringLiteral("127.0.0.1"),
                   QStringLiteral("-p"), QString::number(port())},
                  timeoutMs);
}

}
