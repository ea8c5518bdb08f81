/*
 * Defines the logging category that the library's sources write to.
 */
#include "orvelcore_debug.h"

Q_LOGGING_CATEGORY(ORVEL_CORE_LOG, "lumo.orvel.core", QtInfoMsg)
