/*
 * Builds a details row from the one property whose key was given at construction.
 */
#include "corefieldsplugin_p.h"

#include <Orvel/persondata.h>

#include <QLabel>

CoreFieldsPlugin::CoreFieldsPlugin(const QString &field, const QString &label)
    : m_field(field)
    , m_label(label)
{
}

CoreFieldsPlugin::~CoreFieldsPlugin() = default;

QString CoreFieldsPlugin::fieldLabel() const
{
    return m_label.isEmpty() ? m_field : m_label;
}

int CoreFieldsPlugin::fieldWeight() const
{
    return 1;
}

QWidget *CoreFieldsPlugin::createFieldWidget(const Orvel::PersonData &person, QWidget *parent) const
{
    const QString text = person.contactCustomProperty(m_field).toString();
    // An unset property also converts to an empty string, so it gives no widget either.
    if (text.isEmpty()) {
        return nullptr;
    }
    // Contact data is never markup.
    auto *label = new QLabel(text, parent);
    // By default a label guesses the format and would render a value such as "<b>x</b>" in bold.
    label->setTextFormat(Qt::PlainText);
    return label;
}
