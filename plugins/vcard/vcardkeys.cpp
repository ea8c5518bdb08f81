/*
 * Maps contact keys to vCard lines and normalises the loosely typed values given under them before
 * VCardFormat writes them. Edits of a listed contact go through apply(), one key at a time. A new
 * card instead has its lists gathered by newCardLists() and then written by writeLists(). Nothing
 * here keeps state; the card passed in is changed in place.
 */
#include "vcardkeys.h"

#include <Orvel/abstractcontact.h>

using Orvel::AbstractContact;

QByteArray VCardKeys::lineName(const QString &key)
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
    // VCardStore::writeProperty() takes the empty name as its sign to refuse the key before any
    // file is opened.
    return QByteArray();
}

bool VCardKeys::stringList(const QVariant &value, QStringList *list)
{
    list->clear();
    QVariantList items;
    if (value.userType() == QMetaType::QString) {
        items = {value};
    } else if (value.userType() == QMetaType::QStringList || value.userType() == QMetaType::QVariantList) {
        items = value.toList();
    } else {
        return false;
    }
    for (const QVariant &item : qAsConst(items)) {
        if (item.userType() != QMetaType::QString) {
            // Texts before the offending item are already in the list by now, so a caller must
            // drop it on false, as the overload below does.
            return false;
        }
        const QString text = item.toString().trimmed();
        if (!text.isEmpty() && !list->contains(text)) {
            list->append(text);
        }
    }
    return true;
}

QStringList VCardKeys::stringList(const QVariant &value)
{
    QStringList list;
    return stringList(value, &list) ? list : QStringList();
}

QStringList VCardKeys::preferredFirst(const QVariantMap &properties, const QString &listKey, const QString &key)
{
    QStringList values = stringList(properties.value(listKey));
    const QString preferred = properties.value(key).toString().trimmed();
    if (!preferred.isEmpty()) {
        // Removing before prepending avoids a repeat: a list of a, b with preferred b gives b, a.
        // A preferred value missing from the list is added.
        values.removeAll(preferred);
        values.prepend(preferred);
    }
    return values;
}

bool VCardKeys::apply(VCardCard &card, const QString &key, const QVariant &value)
{
    if (key == AbstractContact::NameProperty) {
        const QString name = value.toString().trimmed();
        return !name.isEmpty() && VCardFormat::setText(card, "FN", name);
    }
    if (key == AbstractContact::EmailProperty || key == AbstractContact::PhoneNumberProperty) {
        return VCardFormat::setPreferredText(card, lineName(key), value.toString());
    }
    if (key == AbstractContact::AllEmailsProperty || key == AbstractContact::AllPhoneNumbersProperty) {
        QStringList values;
        // The type check must come first: setTexts() drops surplus properties, so an empty list
        // from a rejected value would wipe them all.
        return stringList(value, &values) && VCardFormat::setTexts(card, lineName(key), values);
    }
    return false;
}

VCardKeys::NewCardLists VCardKeys::newCardLists(const QVariantMap &properties)
{
    // The order must follow the fields of NewCardLists; all three are QStringList, so a swap would
    // still compile.
    return {preferredFirst(properties, AbstractContact::AllEmailsProperty, AbstractContact::EmailProperty),
            preferredFirst(properties, AbstractContact::AllPhoneNumbersProperty, AbstractContact::PhoneNumberProperty),
            stringList(properties.value(AbstractContact::GroupsProperty))};
}

bool VCardKeys::writeLists(VCardCard &card, const NewCardLists &lists)
{
    // Empty lists are skipped because the card may come from given vCard text, whose own lines
    // setTexts() would remove. The first failure stops the chain, with earlier lists already
    // written.
    return (lists.emails.isEmpty() || VCardFormat::setTexts(card, "EMAIL", lists.emails))
        && (lists.phones.isEmpty() || VCardFormat::setTexts(card, "TEL", lists.phones))
        && (lists.groups.isEmpty() || VCardFormat::setStructured(card, "CATEGORIES", lists.groups, QLatin1Char(',')));
}
