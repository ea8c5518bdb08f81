#ifndef ORVELTEST_REQUIREDPROGRAMS_H
#define ORVELTEST_REQUIREDPROGRAMS_H

#include <QStringList>

namespace OrvelTest
{

/**
 * Whether every one of @p programs is on the path. When one is missing the current test
 * function is skipped, or fails when ORVEL_INTEROP_REQUIRED=1 promised they are there, and the
 * caller returns at once.
 */
bool requirePrograms(const QStringList &programs);

}

#endif
