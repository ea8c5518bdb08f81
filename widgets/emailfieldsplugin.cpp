/*
 * Builds the e-mail row as one container with a label for each address, in the order the person
 * gives them.
 */
#include "emailfieldsplugin_p.h"

#include "orveli18n.h"
#include <Orvel/persondata.h>

#include <QLabel>
#include <QVBoxLayout>

EmailFieldsPlugin::EmailFieldsPlugin() = default;

EmailFieldsPlugin::~EmailFieldsPlugin() = default;

QString EmailFieldsPlugin::fieldLabel() const
{
    return Orvel::i18nc("E-mail field label", "E-mail");
}

int EmailFieldsPlugin::fieldWeight() const
{
    return 50;
}

QWidget *EmailFieldsPlugin::createFieldWidget(const Orvel::PersonData &person, QWidget *parent) const
{
    const QStringList emails = person.allEmails();
    if (emails.isEmpty()) {
        return nullptr;
    }
    // Owns the layout and the labels, so deleting this one widget frees the whole row.
    auto *widget = new QWidget(parent);
    auto *layout = new QVBoxLayout(widget);
    // The style's default margins would set the addresses in from the edges of the row.
    layout->setContentsMargins(0, 0, 0, 0);
    for (const QString &email : emails) {
        // Plain text: an address is data from a contact source, never markup.
        auto *label = new QLabel(email, widget);
        label->setTextFormat(Qt::PlainText);
        layout->addWidget(label);
    }
    return widget;
}
