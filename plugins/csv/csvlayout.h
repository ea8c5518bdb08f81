#ifndef ORVEL_CSVLAYOUT_H
#define ORVEL_CSVLAYOUT_H

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVector>

// What one row of an export says about a person, in the form the contact hands out.
struct CsvPerson {
    QString name;
    QStringList emails; // the preferred one first
    QStringList phoneNumbers; // the preferred one first
    QUrl picture; // a local regular file, or empty

    bool isEmpty() const;
    bool operator==(const CsvPerson &other) const;
    bool operator!=(const CsvPerson &other) const;
};

// The meaning of an export's columns, read from its header row. Knows the Google Contacts
// layouts (the older "Given Name ... E-mail 1 - Type" and the newer "First Name ... E-mail 1 -
// Label"), Outlook's ("E-mail Address", "E-mail 2 Address", "Mobile Phone", ...) and
// Thunderbird's; other columns are ignored. Header names are matched without regard to case.
class CsvLayout
{
public:
    explicit CsvLayout(const QStringList &header);

    // False when no column names a person, an address or a number: not an address book.
    bool isAddressBook() const;
    // A short row lacks its last fields; the extra fields of a long one are ignored.
    CsvPerson person(const QStringList &record) const;

    enum class Field { Ignored, FullName, Given, Middle, Family, EmailDisplayName, Nickname, Organisation, Email, EmailType, Phone, PhoneType, Photo };
    struct Column {
        Field field = Field::Ignored;
        int rank = 0; // order among the addresses or numbers; pairs a type with its value
    };
    static Column classify(const QString &headerName);

private:
    QVector<Column> m_columns;
};

#endif
