/*
 * Holds the single definition behind the category declared in the header.
 */
#include "csv_debug.h"

Q_LOGGING_CATEGORY(ORVEL_CSV_LOG, "lumo.orvel.csv", QtInfoMsg)
