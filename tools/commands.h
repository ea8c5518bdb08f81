#ifndef ORVEL_TOOL_COMMANDS_H
#define ORVEL_TOOL_COMMANDS_H

#include "commandline.h"

class AddressBook;
class Console;

/**
 * Runs the command of @p options, as the table of commands says, on @p book (loaded when the
 * command reads the address books, else null); returns the exit status.
 */
ExitCode runCommand(const Options &options, AddressBook *book, Console *console);

// What the commands that read the address books run, for the table of commands.
ExitCode personsCommand(const Options &options, AddressBook *book, Console *console);
ExitCode showCommand(const Options &options, AddressBook *book, Console *console);
ExitCode duplicatesCommand(const Options &options, AddressBook *book, Console *console);
ExitCode mergeCommand(const Options &options, AddressBook *book, Console *console);
ExitCode keepApartCommand(const Options &options, AddressBook *book, Console *console);
ExitCode unmergeCommand(const Options &options, AddressBook *book, Console *console);
ExitCode addCommand(const Options &options, AddressBook *book, Console *console);
ExitCode setCommand(const Options &options, AddressBook *book, Console *console);
ExitCode deleteCommand(const Options &options, AddressBook *book, Console *console);

#endif
