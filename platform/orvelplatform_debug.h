// Not public API: the logging category of the platform layer.
#ifndef ORVELPLATFORM_DEBUG_H
#define ORVELPLATFORM_DEBUG_H

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(ORVEL_PLATFORM_LOG)

#endif
