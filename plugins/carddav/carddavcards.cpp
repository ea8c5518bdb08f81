/*
 * Converts between a server resource's bytes and a single parsed card, edits such a card by
 * contact key and builds new ones. The functions keep no state: the card goes in and out through
 * the arguments, and false means refused. Lines are read and written by VCardFormat, while
 * VCardKeys decides which vCard line a key stands for.
 */
#include "carddavcards.h"
#include "vcardkeys.h"

#include <Orvel/abstractcontact.h>

namespace
{
using Orvel::AbstractContact;

// FN, and for a 3.0 card the N that 3.0 requires, made from it.
bool setName(VCardCard &card, const QString &name)
{
    if (!VCardFormat::setText(card, "FN", name)) {
        return false;
    }
    // The last word becomes the family name: "Ada King Lovelace" gives "Lovelace" and "Ada King".
    // Without a space the index is -1, so mid(0) takes the whole name as family name and the given
    // name stays empty.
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
    return !VCardKeys::lineName(key).isEmpty();
}

bool CardDavCards::apply(VCardCard &card, const QString &key, const QVariant &value)
{
    // The edit runs on a copy, so one that fails halfway leaves the caller's card untouched.
    VCardCard edited = card;
    if (!VCardKeys::apply(edited, key, value)) {
        return false;
    }
    card = edited;
    return true;
}

QStringList CardDavCards::texts(const VCardCard &card, const QString &key)
{
    return card.texts(VCardKeys::lineName(key));
}

bool CardDavCards::fromProperties(const QVariantMap &properties, const QString &uid, VCardCard *card)
{
    const QString name = properties.value(AbstractContact::NameProperty).toString().trimmed();
    const VCardKeys::NewCardLists lists = VCardKeys::newCardLists(properties);
    // A card needs something to show as its name: the given name, else the first e-mail address,
    // else the first phone number. value(0) yields an empty string when there is no phone either,
    // and the card is refused.
    const QString fallback = !name.isEmpty() ? name : !lists.emails.isEmpty() ? lists.emails.first() : lists.phones.value(0);
    if (fallback.isEmpty()) {
        return false;
    }
    const VCardFile file = VCardFormat::parse("BEGIN:VCARD\r\nVERSION:3.0\r\nEND:VCARD\r\n");
    *card = file.cards.first();
    // The steps stop at the first failure, which can leave the card half filled, so a caller must
    // drop it on false.
    return VCardFormat::setText(*card, "UID", uid) && setName(*card, fallback) && VCardKeys::writeLists(*card, lists);
}
