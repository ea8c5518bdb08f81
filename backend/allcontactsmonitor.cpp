/*
 * Keeps the load state and the list of read errors that a source's monitor offers to its users. A
 * subclass feeds both through the protected methods. The error list holds at most one entry per
 * path, and readErrorsChanged() is emitted only when an entry is added, reworded or erased.
 */
#include <Orvel/allcontactsmonitor.h>

#include <QVector>

#include <algorithm>

namespace Orvel
{

class AllContactsMonitorPrivate
{
public:
    bool initialFetchComplete = false;
    bool initialFetchSuccess = false;
    // In the order reported, so that a program lists them as they came.
    QVector<QPair<QString, QString>> readErrors;
};

AllContactsMonitor::AllContactsMonitor()
    : d(new AllContactsMonitorPrivate)
{
}

AllContactsMonitor::~AllContactsMonitor() = default;

QMap<QString, AbstractContact::Ptr> AllContactsMonitor::contacts()
{
    return {};
}

bool AllContactsMonitor::isInitialFetchComplete() const
{
    return d->initialFetchComplete;
}

bool AllContactsMonitor::initialFetchSuccess() const
{
    return d->initialFetchSuccess;
}

QVariantList AllContactsMonitor::readErrors() const
{
    QVariantList errors;
    errors.reserve(d->readErrors.size());
    for (const auto &error : qAsConst(d->readErrors)) {
        errors << QVariantMap{{QStringLiteral("path"), error.first}, {QStringLiteral("message"), error.second}};
    }
    return errors;
}

void AllContactsMonitor::reportReadError(const QString &path, const QString &message)
{
    // A known path keeps its place in the list and only its message is replaced. Reporting the
    // same message again returns without a signal, so a source may repeat its reports on every
    // reload.
    for (auto &error : d->readErrors) {
        if (error.first == path) {
            if (error.second == message) {
                return;
            }
            error.second = message;
            Q_EMIT readErrorsChanged();
            return;
        }
    }
    d->readErrors.append({path, message});
    Q_EMIT readErrorsChanged();
}

void AllContactsMonitor::clearReadError(const QString &path)
{
    const auto found = std::find_if(d->readErrors.begin(), d->readErrors.end(), [&path](const QPair<QString, QString> &error) {
        return error.first == path;
    });
    if (found == d->readErrors.end()) {
        return;
    }
    d->readErrors.erase(found);
    Q_EMIT readErrorsChanged();
}

void AllContactsMonitor::setReadErrors(const QMap<QString, QString> &errors)
{
    // Iterates over a copy, because clearReadError() erases from the member list during the loop.
    const auto stale = d->readErrors;
    for (const auto &error : stale) {
        if (!errors.contains(error.first)) {
            clearReadError(error.first);
        }
    }
    // With a and b listed and errors naming b (new message) and c, a was cleared above, b is
    // reworded and c appended: three signals in all.
    for (auto it = errors.cbegin(); it != errors.cend(); ++it) {
        reportReadError(it.key(), it.value());
    }
}

void AllContactsMonitor::emitInitialFetchComplete(bool success)
{
    // Both flags are set before the signal, so that a slot reading them sees the final result.
    d->initialFetchComplete = true;
    d->initialFetchSuccess = success;
    Q_EMIT initialFetchComplete(success);
}

}
