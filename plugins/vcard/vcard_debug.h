#ifndef ORVEL_VCARD_DEBUG_H
#define ORVEL_VCARD_DEBUG_H

#include <QLoggingCategory>

// "lumo.orvel.vcard", warnings on and debug off unless the logging rules say otherwise.
Q_DECLARE_LOGGING_CATEGORY(ORVEL_VCARD_LOG)

#endif
