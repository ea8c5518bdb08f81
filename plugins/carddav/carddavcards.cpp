/*
 * Translates between a contact's property keys and the lines of a vCard. vcardName() decides which
 * vCard property a key stands for, and so which keys can be written at all. Edits to an existing
 * card go through apply(), while fromProperties() builds a new card from a minimal skeleton; both
 * leave the text itself to VCardFormat. parseOne() and toBytes() convert between a card and the
 * bytes of a resource that holds it alone.
 */
#include "carddavcards.h"

#include <Orvel/abstractcontact.h>

namespace
{
using Orvel::AbstractContact;

// A bare string becomes a list of one, even when it is empty; an unset value becomes an empty
// list.
QStringList stringList(const QVariant &value)
{
    if (value.type() == QVariant::String) {
        return {value.toString()};
    }
    return value.toStringList();
}

// The single key and the list key share one property. An empty result marks a key that cannot be
// written, which isWritableKey() tests.
QByteArray vcardName(const QString &key)
{
    if (key == AbstractContact::NameProperty) {
        return "FN";
    }
    if (key == AbstractContact::EmailProperty || key == AbstractContact::AllEmailsProperty) {
        return "EMAIL";
    }
    if (key == AbstractContact::PhoneNumberProperty || key == AbstractContact::AllPhoneNumbersProperty) {
        return "TEL";
    }
    return QByteArray();
}

// Moves the preferred value to the front without doubling it: A, B, C with C preferred gives C, A,
// B. The match is exact, so a value differing in case stays as a second entry.
QStringList preferredFirst(const QVariantMap &properties, const QString &listKey, const QString &key)
{
    QStringList values = stringList(properties.value(listKey));
    const QString preferred = properties.value(key).toString().trimmed();
    if (!preferred.isEmpty()) {
        values.removeAll(preferred);
        values.prepend(preferred);
    }
    return values;
}

// FN, and for a 3.0 card the N that 3.0 requires, made from it.
bool setName(VCardCard &card, const QString &name)
{
    if (!VCardFormat::setText(card, "FN", name)) {
        return false;
    }
    // N starts with family name, then given name. The split is at the last space: "One Two Three"
    // gives "Three" and "One Two". Without a space, lastIndexOf() is -1, so mid(0) takes the whole
    // name as the family name.
    const int space = name.lastIndexOf(QLatin1Char(' '));
    return VCardFormat::setStructured(card, "N", {name.mid(space + 1), space < 0 ? QString() : name.left(space), {}, {}, {}}, QLatin1Char(';'));
}
}

bool CardDavCards::parseOne(const QByteArray &data, VCardCard *card, QString *problem)
{
    const VCardFile file = VCardFormat::parse(data);
    if (file.cards.size() != 1) {
        *problem = file.cards.isEmpty() ? QStringLiteral("the card is no vCard") : QStringLiteral("the resource holds more than one card");
        return false;
    }
    *card = file.cards.first();
    return true;
}

QByteArray CardDavCards::toBytes(const VCardCard &card)
{
    VCardFile file;
    file.cards.append(card);
    file.gaps = {QByteArray(), QByteArray()};
    return file.toByteArray();
}

bool CardDavCards::isWritableKey(const QString &key)
{
    return !vcardName(key).isEmpty();
}

bool CardDavCards::apply(VCardCard &card, const QString &key, const QVariant &value)
{
    // Worked on as a copy, so an edit that fails part-way never reaches the caller's card.
    VCardCard edited = card;
    bool written = false;
    if (key == AbstractContact::NameProperty) {
        const QString name = value.toString().trimmed();
        // A blank name is refused before the card is touched. Only FN is set here, whereas
        // setName() also fills N for a new card.
        written = !name.isEmpty() && VCardFormat::setText(edited, "FN", name);
    } else if (key == AbstractContact::EmailProperty || key == AbstractContact::PhoneNumberProperty) {
        written = VCardFormat::setPreferredText(edited, vcardName(key), value.toString());
    } else if (key == AbstractContact::AllEmailsProperty || key == AbstractContact::AllPhoneNumbersProperty) {
        written = VCardFormat::setTexts(edited, vcardName(key), stringList(value));
    }
    if (written) {
        card = edited;
    }
    return written;
}

QStringList CardDavCards::texts(const VCardCard &card, const QString &key)
{
    return card.texts(vcardName(key));
}

bool CardDavCards::fromProperties(const QVariantMap &properties, const QString &uid, VCardCard *card)
{
    const QString name = properties.value(AbstractContact::NameProperty).toString().trimmed();
    const QStringList emails = preferredFirst(properties, AbstractContact::AllEmailsProperty, AbstractContact::EmailProperty);
    const QStringList phones = preferredFirst(properties, AbstractContact::AllPhoneNumbersProperty, AbstractContact::PhoneNumberProperty);
    const QStringList groups = stringList(properties.value(AbstractContact::GroupsProperty));
    // A card needs an FN, so one without a name is called by its first e-mail, else its first
    // phone number. With none of the three, value(0) gives an empty string and no card is made.
    const QString fallback = !name.isEmpty() ? name : !emails.isEmpty() ? emails.first() : phones.value(0);
    if (fallback.isEmpty()) {
        return false;
    }
    const VCardFile file = VCardFormat::parse("BEGIN:VCARD\r\nVERSION:3.0\r\nEND:VCARD\r\n");
    *card = file.cards.first();
    // The chain stops at the first failure, when the card may already be partly filled, so a
    // caller must discard it on false. Empty lists are skipped and leave no property behind.
    return VCardFormat::setText(*card, "UID", uid) && setName(*card, fallback)
        && (emails.isEmpty() || VCardFormat::setTexts(*card, "EMAIL", emails))
        && (phones.isEmpty() || VCardFormat::setTexts(*card, "TEL", phones))
        && (groups.isEmpty() || VCardFormat::setStructured(*card, "CATEGORIES", groups, QLatin1Char(',')));
}
