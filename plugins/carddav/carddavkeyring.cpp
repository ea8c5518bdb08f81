/*
 * Reads and writes account passwords through qtkeychain, or reports failure in a build without it.
 * Either way the result comes through a callback tied to the context object, so it is dropped if
 * that object is destroyed first.
 */
#include "carddavkeyring.h"

#include <QTimer>

#ifdef ORVEL_HAVE_KEYCHAIN
#include <qt5keychain/keychain.h>
#endif

namespace
{
const QString service = QStringLiteral("orvel-carddav");
const QString unavailable = QStringLiteral("this build cannot use the keyring; give the account a password command");
}

bool CardDavKeyring::isAvailable()
{
#ifdef ORVEL_HAVE_KEYCHAIN
    return true;
#else
    return false;
#endif
}

void CardDavKeyring::read(const QString &account, QObject *context, const std::function<void(bool, const QString &)> &done)
{
#ifdef ORVEL_HAVE_KEYCHAIN
    // The job is a child of the context and by default deletes itself after finished, so nothing
    // here frees it.
    auto *job = new QKeychain::ReadPasswordJob(service, context);
    job->setKey(account);
    QObject::connect(job, &QKeychain::Job::finished, context, [job, done]() {
        const bool ok = job->error() == QKeychain::NoError;
        done(ok, ok ? job->textData() : QStringLiteral("the keyring has no password for this account: ") + job->errorString());
    });
    job->start();
#else
    // The zero timer keeps the callback asynchronous in this build too, so it cannot run before
    // read() returns.
    Q_UNUSED(account)
    QTimer::singleShot(0, context, [done]() {
        done(false, unavailable);
    });
#endif
}

void CardDavKeyring::write(const QString &account, const QString &password, QObject *context, const std::function<void(bool, const QString &)> &done)
{
#ifdef ORVEL_HAVE_KEYCHAIN
    auto *job = new QKeychain::WritePasswordJob(service, context);
    job->setKey(account);
    job->setTextData(password);
    // The error text is passed even on success; callers must go by the flag.
    QObject::connect(job, &QKeychain::Job::finished, context, [job, done]() {
        done(job->error() == QKeychain::NoError, job->errorString());
    });
    job->start();
#else
    Q_UNUSED(account)
    Q_UNUSED(password)
    QTimer::singleShot(0, context, [done]() {
        done(false, unavailable);
    });
#endif
}
