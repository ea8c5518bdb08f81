#ifndef ORVEL_ALLCONTACTSMONITOR_H
#define ORVEL_ALLCONTACTSMONITOR_H

#include <Orvel/abstractcontact.h>
#include <Orvel/orvelbackend_export.h>

#include <QMap>
#include <QObject>
#include <QVariantList>

#include <memory>

namespace Orvel
{
class AllContactsMonitorPrivate;

/**
 * The whole contact list of one data source.
 *
 * A source subclasses it, answers contacts() from its own storage, and reports later
 * changes with the three contact signals. It reports a change by changing the object it
 * reported before and emitting contactChanged() with it: models keep the first object they
 * received for a URI. Once its first complete load has finished, successfully or not, it
 * calls emitInitialFetchComplete().
 */
class ORVELBACKEND_EXPORT AllContactsMonitor : public QObject
{
    Q_OBJECT
public:
    /** A monitor whose first load has not finished yet, with no contacts. */
    AllContactsMonitor();
    ~AllContactsMonitor() override;

    /** Every contact known now, keyed by contact URI. */
    virtual QMap<QString, AbstractContact::Ptr> contacts();

    /** True once emitInitialFetchComplete() has been called. */
    bool isInitialFetchComplete() const;
    /** Meaningful once isInitialFetchComplete() is true. */
    bool initialFetchSuccess() const;

    /**
     * What the source could not read, so that a program can tell an empty address book from
     * one it could not read: one QVariantMap per folder or file, with "path" (where) and
     * "message" (what went wrong, for people to read). Empty when everything was read.
     */
    QVariantList readErrors() const;

Q_SIGNALS:
    /** The contact reported before under @p contactUri has changed; @p contact is that object. */
    void contactChanged(const QString &contactUri, const Orvel::AbstractContact::Ptr &contact);
    /** A new contact. */
    void contactAdded(const QString &contactUri, const Orvel::AbstractContact::Ptr &contact);
    /** The contact is gone. */
    void contactRemoved(const QString &contactUri);
    /** The first complete load has finished; false when it failed. */
    void initialFetchComplete(bool success);
    /** readErrors() has changed. */
    void readErrorsChanged();

protected:
    /** Records that @p path could not be read, replacing an earlier message for it. */
    void reportReadError(const QString &path, const QString &message);
    /** @p path reads again; no effect when no error was reported for it. */
    void clearReadError(const QString &path);
    /**
     * Makes @p errors (message by path) the whole list: paths not in it are cleared, the
     * others reported. For a source that keeps its own record of what it could not read.
     */
    void setReadErrors(const QMap<QString, QString> &errors);

protected Q_SLOTS:
    /** Records the end of the first load and emits initialFetchComplete(); call it once. */
    void emitInitialFetchComplete(bool success);

private:
    Q_DISABLE_COPY(AllContactsMonitor)
    const std::unique_ptr<AllContactsMonitorPrivate> d;
};

}

#endif
