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
ExitCode listPersons(const Options &options, AddressBook *book, Console *console);
ExitCode showPerson(const Options &options, AddressBook *book, Console *console);
ExitCode listDuplicates(const Options &options, AddressBook *book, Console *console);
ExitCode mergePersons(const Options &options, AddressBook *book, Console *console);
ExitCode keepApart(const Options &options, AddressBook *book, Console *console);
ExitCode unmergePerson(const Options &options, AddressBook *book, Console *console);
ExitCode addContact(const Options &options, AddressBook *book, Console *console);
ExitCode setProperties(const Options &options, AddressBook *book, Console *console);
ExitCode deleteContact(const Options &options, AddressBook *book, Console *console);

#endif
