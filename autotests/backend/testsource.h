/*
 * Supplies in-memory contacts, monitors and a data source in which the test triggers each change
 * itself. ScriptedSource hands out ScriptedMonitor objects through the creation hooks of its base
 * class and counts how often those hooks run. ScriptedMonitor updates its map and then emits the
 * matching signal. A static count of living monitors lets tests check lifetimes; each test program
 * that uses the monitor must define that counter once.
 */
#ifndef BACKEND_TESTSOURCE_H
#define BACKEND_TESTSOURCE_H

#include <Orvel/abstractcontact.h>
#include <Orvel/allcontactsmonitor.h>
#include <Orvel/basepersonsdatasource.h>

#include <QVariantMap>

// Minimal fixtures for the backend tests; the test drives the monitor directly.
class MapContact : public Orvel::AbstractContact
{
public:
    explicit MapContact(const QVariantMap &properties = {})
        : properties(properties)
    {
    }
    QVariant customProperty(const QString &key) const override
    {
        // A key that is not in the map gives an invalid QVariant.
        return properties.value(key);
    }
    QVariantMap properties;
};

class ScriptedMonitor : public Orvel::AllContactsMonitor
{
    Q_OBJECT
public:
    ScriptedMonitor()
    {
        ++alive;
    }
    ~ScriptedMonitor() override
    {
        --alive;
    }
    QMap<QString, Orvel::AbstractContact::Ptr> contacts() override
    {
        return known;
    }
    void add(const QString &uri, const Orvel::AbstractContact::Ptr &contact)
    {
        // The map changes before the signal goes out, so a slot that calls contacts() already sees
        // the new state.
        known.insert(uri, contact);
        Q_EMIT contactAdded(uri, contact);
    }
    void change(const QString &uri, const Orvel::AbstractContact::Ptr &contact)
    {
        known.insert(uri, contact);
        Q_EMIT contactChanged(uri, contact);
    }
    void remove(const QString &uri)
    {
        known.remove(uri);
        Q_EMIT contactRemoved(uri);
    }
    void finish(bool success)
    {
        emitInitialFetchComplete(success);
    }

    QMap<QString, Orvel::AbstractContact::Ptr> known;
    static int alive;
};

class ScriptedSource : public Orvel::BasePersonsDataSource
{
    Q_OBJECT
public:
    explicit ScriptedSource(bool ownContactMonitors = false)
        : BasePersonsDataSource(nullptr, {})
        , m_ownContactMonitors(ownContactMonitors)
    {
    }
    QString sourceId() const override
    {
        return QStringLiteral("scripted");
    }
    int allCreated = 0;
    int contactCreated = 0;

protected:
    Orvel::AllContactsMonitor *createAllContactsMonitor() override
    {
        ++allCreated;
        return new ScriptedMonitor;
    }
    Orvel::ContactMonitor *createContactMonitor(const QString &contactUri) override
    {
        ++contactCreated;
        // With the flag set the contact monitor stands alone; otherwise the base version builds
        // one on the shared all-contacts monitor, which can raise allCreated too.
        if (m_ownContactMonitors) {
            return new PlainContactMonitor(contactUri);
        }
        return BasePersonsDataSource::createContactMonitor(contactUri);
    }

private:
    class PlainContactMonitor : public Orvel::ContactMonitor
    {
    public:
        using Orvel::ContactMonitor::ContactMonitor;
    };
    bool m_ownContactMonitors;
};

#endif
