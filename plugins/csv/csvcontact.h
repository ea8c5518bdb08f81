#ifndef ORVEL_CSVCONTACT_H
#define ORVEL_CSVCONTACT_H

#include <Orvel/abstractcontact.h>
#include "csvlayout.h"

// One row of an export. Read-only: exports are snapshots, written by the program that made them.
// The store replaces the person in place when the row changes, so models that keep this object
// see the new values.
class CsvContact : public Orvel::AbstractContact
{
public:
    explicit CsvContact(const CsvPerson &person);
    ~CsvContact() override;

    QVariant customProperty(const QString &key) const override;

    const CsvPerson &person() const;
    void setPerson(const CsvPerson &person);

private:
    CsvPerson m_person;
};

#endif
