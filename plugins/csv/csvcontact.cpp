/*
 * Answers property lookups from one row's person, which setPerson() can replace under the same
 * object. A property the row has no value for comes back as an invalid QVariant, not as an empty
 * string or list.
 */
#include "csvcontact.h"

namespace
{
QVariant firstOf(const QStringList &values)
{
    // The lists keep the preferred entry first, so this is the main address or number.
    return values.isEmpty() ? QVariant() : QVariant(values.first());
}

QVariant listOf(const QStringList &values)
{
    return values.isEmpty() ? QVariant() : QVariant(values);
}
}

CsvContact::CsvContact(const CsvPerson &person)
    : m_person(person)
{
}

CsvContact::~CsvContact() = default;

QVariant CsvContact::customProperty(const QString &key) const
{
    if (key == NameProperty) {
        return m_person.name.isEmpty() ? QVariant() : QVariant(m_person.name);
    }
    if (key == EmailProperty) {
        return firstOf(m_person.emails);
    }
    if (key == AllEmailsProperty) {
        return listOf(m_person.emails);
    }
    if (key == PhoneNumberProperty) {
        return firstOf(m_person.phoneNumbers);
    }
    if (key == AllPhoneNumbersProperty) {
        return listOf(m_person.phoneNumbers);
    }
    if (key == PictureProperty) {
        return m_person.picture.isEmpty() ? QVariant() : QVariant(m_person.picture);
    }
    if (key == QLatin1String("picture-local")) {
        return true; // the user's own export names the user's own files
    }
    // An unknown key looks the same to the caller as a known one without a value.
    return QVariant();
}

const CsvPerson &CsvContact::person() const
{
    return m_person;
}

void CsvContact::setPerson(const CsvPerson &person)
{
    // Emits nothing: whoever replaces the person has to announce the change.
    m_person = person;
}
