#ifndef ORVEL_DEFAULTCONTACTMONITOR_H
#define ORVEL_DEFAULTCONTACTMONITOR_H

#include <Orvel/allcontactsmonitor.h>
#include <Orvel/contactmonitor.h>
#include <Orvel/orvelbackend_export.h>

#include <QSharedPointer>

#include <memory>

class DefaultContactMonitorPrivate;

/**
 * The contact monitor a data source creates unless it provides its own: it follows one
 * contact URI by filtering the signals of the source's all-contacts monitor, which it keeps
 * alive for as long as it lives.
 */
class ORVELBACKEND_EXPORT DefaultContactMonitor : public Orvel::ContactMonitor
{
    Q_OBJECT
public:
    /**
     * Follows @p contactUri through @p allContactsMonitor, starting from the contact it knows
     * now (null when it has none yet).
     */
    DefaultContactMonitor(const QString &contactUri, const QSharedPointer<Orvel::AllContactsMonitor> &allContactsMonitor);
    ~DefaultContactMonitor() override;

private Q_SLOTS:
    void onContactAdded(const QString &contactUri, const Orvel::AbstractContact::Ptr &contact);
    void onContactChanged(const QString &contactUri, const Orvel::AbstractContact::Ptr &contact);
    void onContactRemoved(const QString &contactUri);

private:
    Q_DISABLE_COPY(DefaultContactMonitor)
    const std::unique_ptr<DefaultContactMonitorPrivate> d;
};

#endif
