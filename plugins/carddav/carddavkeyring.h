#ifndef ORVEL_CARDDAVKEYRING_H
#define ORVEL_CARDDAVKEYRING_H

// Internal to the CardDAV source: account passwords in the desktop's keyring (service
// "orvel-carddav", key the account's name), when the build has qtkeychain.

#include <QObject>
#include <QString>

#include <functional>

namespace CardDavKeyring
{
bool isAvailable();
/** Calls @p done later, with the password or the reason there is none, unless @p context goes first. */
void read(const QString &account, QObject *context, const std::function<void(bool ok, const QString &passwordOrError)> &done);
void write(const QString &account, const QString &password, QObject *context, const std::function<void(bool ok, const QString &error)> &done);
}

#endif
