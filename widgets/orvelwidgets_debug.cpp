/*
 * Defines the widgets' logging category, with info messages and above enabled.
 */
#include "orvelwidgets_debug.h"

Q_LOGGING_CATEGORY(ORVEL_WIDGETS_LOG, "lumo.orvel.widgets", QtInfoMsg)
