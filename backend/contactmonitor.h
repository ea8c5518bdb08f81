#ifndef ORVEL_CONTACTMONITOR_H
#define ORVEL_CONTACTMONITOR_H

#include <Orvel/abstractcontact.h>
#include <Orvel/orvelbackend_export.h>

#include <QObject>

#include <memory>

namespace Orvel
{
class ContactMonitorPrivate;

/**
 * Follows one contact of a data source, named by its contact URI.
 *
 * contact() is null while the contact is unknown or removed. Subclasses call setContact()
 * whenever the contact appears, changes or goes away; every call emits contactChanged().
 */
class ORVELBACKEND_EXPORT ContactMonitor : public QObject
{
    Q_OBJECT
public:
    /** A monitor of @p contactUri whose contact is null until a subclass sets it. */
    explicit ContactMonitor(const QString &contactUri);
    ~ContactMonitor() override;

    /** The URI this monitor follows. */
    QString contactUri() const;
    /** The contact now, or null. */
    AbstractContact::Ptr contact() const;

Q_SIGNALS:
    /** The contact appeared, changed or went away. */
    void contactChanged();

protected:
    /** Stores @p contact (null when gone) and emits contactChanged(). */
    void setContact(const AbstractContact::Ptr &contact);

private:
    Q_DISABLE_COPY(ContactMonitor)
    const std::unique_ptr<ContactMonitorPrivate> d;
};

}

#endif
