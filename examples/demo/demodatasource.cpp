// A data source with a few fixed contacts, to show how a data-source plugin is written.

#include "abstractcontact.h"
#include "allcontactsmonitor.h"
#include "basepersonsdatasource.h"

#include "pluginfactory.h"

#include <QVariantMap>

namespace
{

// Serves four fixed contacts as a data-source plugin. The plugin factory registers DemoDataSource,
// which creates a DemoContactsMonitor on request; the monitor fills its map from URI to contact in
// its constructor and hands it out through contacts(). makeContact() packs a name and its
// addresses into the property map that a DemoContact answers from, with an invalid QVariant for a
// key the map does not hold.
class DemoContact : public Orvel::AbstractContact
{
public:
    explicit DemoContact(const QVariantMap &properties)
        : m_properties(properties)
    {
    }

    QVariant customProperty(const QString &key) const override
    {
        return m_properties.value(key);
    }

private:
    const QVariantMap m_properties;
};

Orvel::AbstractContact::Ptr makeContact(const QString &name, const QStringList &emails)
{
    QVariantMap properties;
    properties.insert(Orvel::AbstractContact::NameProperty, name);
    // The first address doubles as the main one; value(0) gives an empty string for an empty list,
    // where at(0) would be out of range.
    properties.insert(Orvel::AbstractContact::EmailProperty, emails.value(0));
    properties.insert(Orvel::AbstractContact::AllEmailsProperty, emails);
    return Orvel::AbstractContact::Ptr(new DemoContact(properties));
}

class DemoContactsMonitor : public Orvel::AllContactsMonitor
{
    Q_OBJECT
public:
    // The load ends inside the constructor, before anyone can connect to the monitor, so a user
    // has to ask isInitialFetchComplete() before waiting for the signal.
    DemoContactsMonitor()
    {
        m_contacts.insert(QStringLiteral("demo:/1"), makeContact(QStringLiteral("Ada Lovelace"), {QStringLiteral("ada@example.org")}));
        m_contacts.insert(QStringLiteral("demo:/2"), makeContact(QStringLiteral("Alan Turing"), {QStringLiteral("alan@example.org")}));
        m_contacts.insert(QStringLiteral("demo:/3"),
                          makeContact(QStringLiteral("Grace Hopper"), {QStringLiteral("grace@example.org"), QStringLiteral("hopper@example.net")}));
        // The same person twice, for the duplicates finder to spot.
        m_contacts.insert(QStringLiteral("demo:/4"), makeContact(QStringLiteral("Ada Lovelace"), {QStringLiteral("countess@example.net")}));
        // Nothing to fetch: the list is complete from the start.
        emitInitialFetchComplete(true);
    }

    QMap<QString, Orvel::AbstractContact::Ptr> contacts() override
    {
        return m_contacts;
    }

private:
    QMap<QString, Orvel::AbstractContact::Ptr> m_contacts;
};

}

class DemoDataSource : public Orvel::BasePersonsDataSource
{
    Q_OBJECT
public:
    DemoDataSource(QObject *parent, const QVariantList &args)
        : Orvel::BasePersonsDataSource(parent, args)
    {
    }

    QString sourceId() const override
    {
        return QStringLiteral("demo");
    }

protected:
    Orvel::AllContactsMonitor *createAllContactsMonitor() override
    {
        return new DemoContactsMonitor;
    }
};

// The classes with Q_OBJECT are defined in a .cpp file, so the .moc include below is needed for
// their meta-objects.
ORVEL_PLUGIN_FACTORY_WITH_JSON(DemoDataSourceFactory, "demodatasource.json", registerPlugin<DemoDataSource>();)

#include "demodatasource.moc"
