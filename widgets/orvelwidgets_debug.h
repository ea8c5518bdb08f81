#ifndef ORVEL_WIDGETS_DEBUG_H
#define ORVEL_WIDGETS_DEBUG_H

#include <QLoggingCategory>

// "lumo.orvel.widgets", warnings on and debug off unless the logging rules say otherwise.
Q_DECLARE_LOGGING_CATEGORY(ORVEL_WIDGETS_LOG)

#endif
