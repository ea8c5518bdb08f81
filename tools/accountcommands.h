#ifndef ORVEL_TOOL_ACCOUNTCOMMANDS_H
#define ORVEL_TOOL_ACCOUNTCOMMANDS_H

#include "commandline.h"

#include <QStringList>

class Console;

// "orvel account add|list|remove" and "orvel sync": the CardDAV accounts, through the carddav
// data-source plugin (by its meta-object, so that the command links no network code).

/** Whether @p arguments (without the program name) are one of these commands. */
bool isAccountCommand(const QStringList &arguments);

ExitCode runAccountCommand(const QStringList &arguments, Console *console);

#endif
