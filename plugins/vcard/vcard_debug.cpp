/*
 * Defines the vCard logging category, which starts at info level.
 */
#include "vcard_debug.h"

Q_LOGGING_CATEGORY(ORVEL_VCARD_LOG, "lumo.orvel.vcard", QtInfoMsg)
