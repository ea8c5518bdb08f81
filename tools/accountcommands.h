#ifndef ORVEL_TOOL_ACCOUNTCOMMANDS_H
#define ORVEL_TOOL_ACCOUNTCOMMANDS_H

#include "commandline.h"

#include <QStringList>

class AddressBook;
class Console;

// "orvel account add|list|remove" and "orvel sync": the CardDAV accounts, through the carddav
// data-source plugin (by its meta-object, so that the command links no network code).

// What "account" and "sync" run, for the table of commands; they read no address book (and
// take none), and the table's checks have seen their arguments.
ExitCode accountCommand(const Options &options, AddressBook *book, Console *console);
ExitCode syncCommand(const Options &options, AddressBook *book, Console *console);

#endif
