// A data source with two fixed contacts, "pair:ada" and "pair:alan".
#include <Orvel/abstractcontact.h>
#include <Orvel/allcontactsmonitor.h>
#include <Orvel/basepersonsdatasource.h>
#include <Orvel/pluginfactory.h>

#include <QTimer>

namespace
{

// Implements a data-source plugin whose contacts are there at construction while the end of the
// load is reported later. PairSource, registered by the plugin factory, creates a PairMonitor;
// that fills its map at once and reports completion from the event loop, which leaves its user
// time to connect first. A PairContact answers from a name and one address, and returns an invalid
// QVariant for a key it does not know.
class PairContact : public Orvel::AbstractContact
{
public:
    PairContact(const QString &name, const QString &email)
        : m_name(name)
        , m_email(email)
    {
    }

    QVariant customProperty(const QString &key) const override
    {
        if (key == NameProperty) {
            return m_name;
        }
        if (key == EmailProperty) {
            return m_email;
        }
        if (key == AllEmailsProperty) {
            // The list holds the same single address that EmailProperty gives, so the two agree.
            return QStringList{m_email};
        }
        return QVariant();
    }

private:
    const QString m_name;
    const QString m_email;
};

class PairMonitor : public Orvel::AllContactsMonitor
{
    Q_OBJECT
public:
    PairMonitor()
    {
        m_contacts.insert(QStringLiteral("pair:ada"),
                          Orvel::AbstractContact::Ptr(new PairContact(QStringLiteral("Ada Lovelace"), QStringLiteral("ada@example.org"))));
        m_contacts.insert(QStringLiteral("pair:alan"),
                          Orvel::AbstractContact::Ptr(new PairContact(QStringLiteral("Alan Turing"), QStringLiteral("alan@example.org"))));
        // Everything is there at once; the end of the first load is reported from the event loop.
        QTimer::singleShot(0, this, [this]() {
            // This needs a running event loop. The timer is bound to this object and does not fire
            // once the monitor is destroyed; contacts() gives both entries even before it fires.
            emitInitialFetchComplete(true);
        });
    }

    QMap<QString, Orvel::AbstractContact::Ptr> contacts() override
    {
        return m_contacts;
    }

private:
    QMap<QString, Orvel::AbstractContact::Ptr> m_contacts;
};

class PairSource : public Orvel::BasePersonsDataSource
{
    Q_OBJECT
public:
    PairSource(QObject *parent, const QVariantList &args)
        : Orvel::BasePersonsDataSource(parent, args)
    {
    }

    QString sourceId() const override
    {
        return QStringLiteral("pair");
    }

protected:
    Orvel::AllContactsMonitor *createAllContactsMonitor() override
    {
        return new PairMonitor;
    }
};

}

// PairMonitor and PairSource use Q_OBJECT in a .cpp file, which is why the .moc include has to
// follow.
ORVEL_PLUGIN_FACTORY_WITH_JSON(PairSourceFactory, "pairsource.json", registerPlugin<PairSource>();)

#include "pairsource.moc"
