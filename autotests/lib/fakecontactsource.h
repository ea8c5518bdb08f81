#ifndef ORVELTEST_FAKECONTACTSOURCE_H
#define ORVELTEST_FAKECONTACTSOURCE_H

#include "orveltestsupport_export.h"

#include <Orvel/basepersonsdatasourcev2.h>

#include <QPointer>

namespace OrvelTest
{
class FakeAddressBook;

/**
 * The data source over a FakeAddressBook: the data-source interface only. Tests drive the book.
 *
 * addContact() creates a contact with a generated URI when the properties hold "name";
 * deleteContact() removes a contact the book holds. Both go through the book, so the monitors
 * report them.
 */
class ORVELTESTSUPPORT_EXPORT FakeContactSource : public Orvel::BasePersonsDataSourceV2
{
    Q_OBJECT
public:
    explicit FakeContactSource(FakeAddressBook *book, QObject *parent = nullptr);
    ~FakeContactSource() override;

    QString sourceId() const override;
    bool addContact(const QVariantMap &properties) override;
    bool deleteContact(const QString &uri) override;

    /** The book behind the source; null once the book is gone. */
    FakeAddressBook *addressBook() const;

protected:
    Orvel::AllContactsMonitor *createAllContactsMonitor() override;

private:
    QPointer<FakeAddressBook> m_book;
    QString m_sourceId;
};

}

#endif
