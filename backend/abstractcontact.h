#ifndef ORVEL_ABSTRACTCONTACT_H
#define ORVEL_ABSTRACTCONTACT_H

#include <Orvel/orvelbackend_export.h>

#include <QExplicitlySharedDataPointer>
#include <QList>
#include <QMetaType>
#include <QSharedData>
#include <QString>
#include <QVariant>

namespace Orvel
{

/**
 * One contact of a data source: a read-only bag of named properties.
 *
 * Data sources subclass it and hand contacts out as reference-counted Ptr handles; the
 * contact is deleted through its virtual destructor when the last handle goes. Keys that
 * begin with "all-" hold lists, every other key one preferred value; a contact without a
 * value for a key answers an invalid QVariant.
 */
class ORVELBACKEND_EXPORT AbstractContact : public QSharedData
{
public:
    /** The shared handle by which contacts are passed around; meta-type "Orvel::AbstractContact::Ptr". */
    typedef QExplicitlySharedDataPointer<AbstractContact> Ptr;
    /** A list of contact handles; meta-type "Orvel::AbstractContact::List". */
    typedef QList<AbstractContact::Ptr> List;

    /** A contact with a reference count of zero; hand it out wrapped in a Ptr. */
    AbstractContact();
    virtual ~AbstractContact();

    /** The value of the property @p key, or an invalid QVariant when the contact has none. */
    virtual QVariant customProperty(const QString &key) const = 0;

    static const QString NameProperty;            ///< "name": the name to show
    static const QString EmailProperty;           ///< "email": the preferred e-mail address
    static const QString PhoneNumberProperty;     ///< "phoneNumber": the preferred phone number
    static const QString AllPhoneNumbersProperty; ///< "all-phoneNumber": every phone number
    static const QString PresenceProperty;        ///< "presence": a presence word such as "available"
    static const QString AllEmailsProperty;       ///< "all-email": every e-mail address
    static const QString PictureProperty;         ///< "picture": QImage, QPixmap or QUrl of a local file
    static const QString VCardProperty;           ///< "vcard": the contact as vCard data
    static const QString GroupsProperty;          ///< "all-groups": names of the contact's groups

private:
    Q_DISABLE_COPY(AbstractContact)
};

}

Q_DECLARE_METATYPE(Orvel::AbstractContact::Ptr)
Q_DECLARE_METATYPE(Orvel::AbstractContact::List)

#endif
