#include "fakecontact.h"

namespace OrvelTest
{

FakeContact::FakeContact(const QVariantMap &properties, bool editable)
    : m_properties(properties)
    , m_editable(editable)
{
}

FakeContact::~FakeContact() = default;

QVariant FakeContact::customProperty(const QString &key) const
{
    // The book stands for a folder of the user's own: its picture files are read, unless a
    // test says otherwise.
    if (key == QLatin1String("picture-local") && !m_properties.contains(key)) {
        return true;
    }
    return m_properties.value(key);
}

bool FakeContact::setCustomProperty(const QString &key, const QVariant &value)
{
    if (!m_editable) {
        return false;
    }
    m_properties.insert(key, value);
    return true;
}

void FakeContact::setProperties(const QVariantMap &properties)
{
    // Replaces the whole map whatever m_editable says, as the flag guards only
    // setCustomProperty(); keys absent from the new map are gone.
    m_properties = properties;
}

QVariantMap FakeContact::properties() const
{
    return m_properties;
}

bool FakeContact::isEditable() const
{
    return m_editable;
}

FakeReadOnlyContact::FakeReadOnlyContact(const QVariantMap &properties)
    : m_properties(properties)
{
}

FakeReadOnlyContact::~FakeReadOnlyContact() = default;

QVariant FakeReadOnlyContact::customProperty(const QString &key) const
{
    // The book stands for a folder of the user's own: its picture files are read, unless a
    // test says otherwise.
    if (key == QLatin1String("picture-local") && !m_properties.contains(key)) {
        return true;
    }
    return m_properties.value(key);
}

void FakeReadOnlyContact::setProperties(const QVariantMap &properties)
{
    m_properties = properties;
}

QVariantMap FakeReadOnlyContact::properties() const
{
    return m_properties;
}

}
