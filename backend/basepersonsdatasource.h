#ifndef ORVEL_BASEPERSONSDATASOURCE_H
#define ORVEL_BASEPERSONSDATASOURCE_H

#include <Orvel/allcontactsmonitor.h>
#include <Orvel/contactmonitor.h>
#include <Orvel/orvelbackend_export.h>

#include <QObject>
#include <QSharedPointer>
#include <QVariantList>

#include <memory>

namespace Orvel
{
class BasePersonsDataSourcePrivate;

/**
 * Base of every contact data source (plugins in "orvel/datasource").
 *
 * A source names itself with sourceId(), which is also the URL scheme of its contact URIs,
 * and creates monitors on request. allContactsMonitor() and contactMonitor() share one
 * monitor object between all users for as long as any of them holds it; the source keeps
 * only weak references and never deletes a monitor.
 */
class ORVELBACKEND_EXPORT BasePersonsDataSource : public QObject
{
    Q_OBJECT
public:
    /** The form the plugin factory calls; @p args is not used. */
    BasePersonsDataSource(QObject *parent, const QVariantList &args = QVariantList());
    ~BasePersonsDataSource() override;

    /** The identifier of the source, and the scheme of its contact URIs. */
    virtual QString sourceId() const = 0;

    /** The shared all-contacts monitor; created on the first request after the last holder let go. */
    QSharedPointer<AllContactsMonitor> allContactsMonitor();

    /** The shared monitor of one contact. */
    QSharedPointer<ContactMonitor> contactMonitor(const QString &contactUri);

protected:
    /** A new monitor, never null; the caller takes ownership. */
    virtual AllContactsMonitor *createAllContactsMonitor() = 0;

    /**
     * A new monitor for one contact; the caller takes ownership. The default is a
     * DefaultContactMonitor, which filters (and keeps alive) the all-contacts monitor.
     */
    virtual ContactMonitor *createContactMonitor(const QString &contactUri);

private:
    Q_DISABLE_COPY(BasePersonsDataSource)
    const std::unique_ptr<BasePersonsDataSourcePrivate> d;
};

}

#endif
