#ifndef ORVEL_CSVDATASOURCE_H
#define ORVEL_CSVDATASOURCE_H

#include <Orvel/basepersonsdatasource.h>

#include <memory>

class CsvDataSourcePrivate;

// Contacts from the CSV exports of address books (Google Contacts, Outlook) named by
// ORVEL_CSV_PATH (colon-separated files, or folders whose *.csv files are read), or found in
// <generic data location>/orvel/csv. Read-only. Source id and URI scheme: "csv".
class CsvDataSource : public Orvel::BasePersonsDataSource
{
    Q_OBJECT
public:
    CsvDataSource(QObject *parent, const QVariantList &args = QVariantList());
    ~CsvDataSource() override;

    QString sourceId() const override;

protected:
    Orvel::AllContactsMonitor *createAllContactsMonitor() override;

private:
    const std::unique_ptr<CsvDataSourcePrivate> d;
};

#endif
