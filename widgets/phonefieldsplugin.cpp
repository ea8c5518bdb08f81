/*
 * Builds the phone row of a person: the numbers found are merged into one list, and each gets a
 * plain-text label in a vertical stack.
 */
#include "phonefieldsplugin_p.h"

#include "contactsummary_p.h"

#include <Orvel/abstractcontact.h>
#include "orveli18n.h"
#include <Orvel/persondata.h>

#include <QLabel>
#include <QVBoxLayout>

PhoneFieldsPlugin::PhoneFieldsPlugin() = default;

PhoneFieldsPlugin::~PhoneFieldsPlugin() = default;

QString PhoneFieldsPlugin::fieldLabel() const
{
    return Orvel::i18nc("Phone field label", "Phone");
}

int PhoneFieldsPlugin::fieldWeight() const
{
    return 60;
}

QWidget *PhoneFieldsPlugin::createFieldWidget(const Orvel::PersonData &person, QWidget *parent) const
{
    // A contact may give only its preferred number.
    QStringList numbers = Orvel::distinctTexts(person.contactCustomProperty(Orvel::AbstractContact::AllPhoneNumbersProperty));
    // Appends just what the full list lacks: with 1 and 2 listed there and 2 and 3 given here, the
    // labels read 1, 2, 3.
    for (const QString &number : Orvel::distinctTexts(person.contactCustomProperty(Orvel::AbstractContact::PhoneNumberProperty))) {
        if (!numbers.contains(number)) {
            numbers.append(number);
        }
    }
    // Null tells the details view to add no row, rather than a label with nothing beside it.
    if (numbers.isEmpty()) {
        return nullptr;
    }
    auto *widget = new QWidget(parent);
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    for (const QString &number : qAsConst(numbers)) {
        auto *label = new QLabel(number, widget);
        label->setTextFormat(Qt::PlainText);
        layout->addWidget(label);
    }
    return widget;
}
