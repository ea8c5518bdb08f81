/*
 * Defines the keys under which contacts store and look up their properties, along with the
 * constructor and destructor of the contact base class.
 */
#include <Orvel/abstractcontact.h>

namespace Orvel
{

const QString AbstractContact::NameProperty = QStringLiteral("name");
const QString AbstractContact::EmailProperty = QStringLiteral("email");
const QString AbstractContact::PhoneNumberProperty = QStringLiteral("phoneNumber");
const QString AbstractContact::AllPhoneNumbersProperty = QStringLiteral("all-phoneNumber");
const QString AbstractContact::PresenceProperty = QStringLiteral("presence");
const QString AbstractContact::AllEmailsProperty = QStringLiteral("all-email");
const QString AbstractContact::PictureProperty = QStringLiteral("picture");
const QString AbstractContact::VCardProperty = QStringLiteral("vcard");
const QString AbstractContact::GroupsProperty = QStringLiteral("all-groups");

AbstractContact::AbstractContact() = default;

// Defined here and not in the header, so that the class's virtual table has one home in this
// library.
AbstractContact::~AbstractContact() = default;

}
