#ifndef ORVEL_TOOL_COMMANDS_H
#define ORVEL_TOOL_COMMANDS_H

#include "commandline.h"

class AddressBook;
class Console;

/** Runs the command of @p options on the loaded @p book; returns the exit status. */
ExitCode runCommand(const Options &options, AddressBook *book, Console *console);

#endif
