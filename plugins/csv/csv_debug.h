#ifndef ORVEL_CSV_DEBUG_H
#define ORVEL_CSV_DEBUG_H

#include <QLoggingCategory>

// "lumo.orvel.csv", warnings on and debug off unless the logging rules say otherwise.
Q_DECLARE_LOGGING_CATEGORY(ORVEL_CSV_LOG)

#endif
