/*
 * Defines the logging category, enabled by default from info messages upward.
 */
#include "carddav_debug.h"

Q_LOGGING_CATEGORY(ORVEL_CARDDAV_LOG, "lumo.orvel.carddav", QtInfoMsg)
