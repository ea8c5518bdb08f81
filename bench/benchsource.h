#ifndef ORVELBENCH_BENCHSOURCE_H
#define ORVELBENCH_BENCHSOURCE_H

#include <Orvel/allcontactsmonitor.h>
#include <Orvel/basepersonsdatasource.h>

#include <QMap>
#include <QPointer>
#include <QString>

namespace OrvelBench
{

// A contact with the few properties a real address book fills in, held as plain strings so
// that reading one costs what a lean source's does.
class BenchContact : public Orvel::AbstractContact
{
public:
    BenchContact(const QString &name, const QString &email, const QString &phoneNumber);
    ~BenchContact() override;

    QVariant customProperty(const QString &key) const override;

    void setEmail(const QString &email);

private:
    QString m_name;
    QString m_email;
    QString m_phoneNumber;
};

using ContactMap = QMap<QString, Orvel::AbstractContact::Ptr>;

// The all-contacts monitor of BenchSource: complete at creation, and a way for the benchmark
// to announce additions and changes without the cost of a real source's bookkeeping.
class BenchMonitor : public Orvel::AllContactsMonitor
{
    Q_OBJECT
public:
    explicit BenchMonitor(const ContactMap &contacts);
    ~BenchMonitor() override;

    ContactMap contacts() override;

    void announceAdded(const QString &uri, const Orvel::AbstractContact::Ptr &contact);
    void announceChanged(const QString &uri, const Orvel::AbstractContact::Ptr &contact);

private:
    ContactMap m_contacts;
};

// An in-memory data source ("bench") whose contact set the benchmark swaps between runs.
class BenchSource : public Orvel::BasePersonsDataSource
{
    Q_OBJECT
public:
    explicit BenchSource(QObject *parent = nullptr);
    ~BenchSource() override;

    QString sourceId() const override;

    // Monitors created from now on list @p contacts; a live monitor keeps the set it has.
    void setContacts(const ContactMap &contacts);
    // The live monitor, or null.
    BenchMonitor *liveMonitor() const;

protected:
    Orvel::AllContactsMonitor *createAllContactsMonitor() override;

private:
    ContactMap m_contacts;
    QPointer<BenchMonitor> m_live;
};

}

#endif
