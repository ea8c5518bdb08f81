/*
 * Not public API: the details view's built-in rows.
 */
#ifndef ORVEL_COREFIELDSPLUGIN_P_H
#define ORVEL_COREFIELDSPLUGIN_P_H

#include <Orvel/abstractfieldwidgetfactory.h>

// A row showing one contact property as text, labelled with the property's key unless given
// a label of its own.
class CoreFieldsPlugin : public Orvel::AbstractFieldWidgetFactory
{
public:
    explicit CoreFieldsPlugin(const QString &field, const QString &label = QString());
    ~CoreFieldsPlugin() override;

    QString fieldLabel() const override;
    int fieldWeight() const override;
    QWidget *createFieldWidget(const Orvel::PersonData &person, QWidget *parent) const override;

private:
    const QString m_field;
    const QString m_label;
};

#endif
