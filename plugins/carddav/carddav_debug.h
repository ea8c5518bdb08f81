#ifndef ORVEL_CARDDAV_DEBUG_H
#define ORVEL_CARDDAV_DEBUG_H

#include <QLoggingCategory>

// "lumo.orvel.carddav", warnings on and debug off unless the logging rules say otherwise.
Q_DECLARE_LOGGING_CATEGORY(ORVEL_CARDDAV_LOG)

#endif
