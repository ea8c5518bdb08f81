#ifndef ORVELTEST_FAKECONTACT_H
#define ORVELTEST_FAKECONTACT_H

#include "orveltestsupport_export.h"

#include <Orvel/abstractcontact.h>
#include <Orvel/abstracteditablecontact.h>

#include <QVariantMap>

namespace OrvelTest
{

/** A contact whose properties live in a QVariantMap. Editable unless created read-only. */
class ORVELTESTSUPPORT_EXPORT FakeContact : public Orvel::AbstractEditableContact
{
public:
    explicit FakeContact(const QVariantMap &properties = {}, bool editable = true);
    ~FakeContact() override;

    /** The value under @p key; an invalid QVariant when absent. */
    QVariant customProperty(const QString &key) const override;
    /** Stores the value; false (and no change) when read-only. Notifies nobody. */
    bool setCustomProperty(const QString &key, const QVariant &value) override;

    void setProperties(const QVariantMap &properties);
    QVariantMap properties() const;
    bool isEditable() const;

private:
    QVariantMap m_properties;
    bool m_editable;
};

/** A read-only contact that is not an AbstractEditableContact. */
class ORVELTESTSUPPORT_EXPORT FakeReadOnlyContact : public Orvel::AbstractContact
{
public:
    explicit FakeReadOnlyContact(const QVariantMap &properties = {});
    ~FakeReadOnlyContact() override;

    QVariant customProperty(const QString &key) const override;

    void setProperties(const QVariantMap &properties);
    QVariantMap properties() const;

private:
    QVariantMap m_properties;
};

}

#endif
