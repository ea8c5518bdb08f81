/*
 * Collects all the missing programs before it skips or fails the test, so one message names the
 * whole list.
 */
#include "requiredprograms.h"

#include <QStandardPaths>
#include <QTest>

namespace OrvelTest
{

bool requirePrograms(const QStringList &programs)
{
    QStringList missing;
    for (const QString &program : programs) {
        if (QStandardPaths::findExecutable(program).isEmpty()) {
            missing.append(program);
        }
    }
    if (missing.isEmpty()) {
        return true;
    }
    const QByteArray message = "not installed: " + missing.join(QLatin1String(", ")).toLocal8Bit() + " (make test-interop installs them)";
    if (qgetenv("ORVEL_INTEROP_REQUIRED") == "1") {
        // Like qSkip() below, this records the outcome and returns here; the caller leaves its
        // test because of the false.
        QTest::qFail(message.constData(), __FILE__, __LINE__);
    } else {
        QTest::qSkip(message.constData(), __FILE__, __LINE__);
    }
    return false;
}

}
