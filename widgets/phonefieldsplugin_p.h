/*
 * Not public API: the readable details view's row of phone numbers.
 */
#ifndef ORVEL_PHONEFIELDSPLUGIN_P_H
#define ORVEL_PHONEFIELDSPLUGIN_P_H

#include <Orvel/abstractfieldwidgetfactory.h>

// A row listing each phone number of the person once.
class PhoneFieldsPlugin : public Orvel::AbstractFieldWidgetFactory
{
public:
    PhoneFieldsPlugin();
    ~PhoneFieldsPlugin() override;

    QString fieldLabel() const override;
    int fieldWeight() const override;
    QWidget *createFieldWidget(const Orvel::PersonData &person, QWidget *parent) const override;
};

#endif
