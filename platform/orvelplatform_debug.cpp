/*
 * Defines the platform layer's log category, with debug messages off by default.
 */
#include "orvelplatform_debug.h"

Q_LOGGING_CATEGORY(ORVEL_PLATFORM_LOG, "lumo.orvel.platform", QtInfoMsg)
