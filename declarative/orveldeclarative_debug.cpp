/*
 * Defines the logging category, with messages from info level upwards enabled by default.
 */
#include "orveldeclarative_debug.h"

Q_LOGGING_CATEGORY(ORVEL_DECLARATIVE_LOG, "lumo.orvel.declarative", QtInfoMsg)
