#ifndef ORVEL_CORE_DEBUG_H
#define ORVEL_CORE_DEBUG_H

#include <QLoggingCategory>

// "lumo.orvel.core", warnings on and debug off unless the logging rules say otherwise.
Q_DECLARE_LOGGING_CATEGORY(ORVEL_CORE_LOG)

#endif
