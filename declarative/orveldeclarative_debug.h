#ifndef ORVEL_DECLARATIVE_DEBUG_H
#define ORVEL_DECLARATIVE_DEBUG_H

#include <QLoggingCategory>

// "lumo.orvel.declarative", warnings on and debug off unless the logging rules say otherwise.
Q_DECLARE_LOGGING_CATEGORY(ORVEL_DECLARATIVE_LOG)

#endif
