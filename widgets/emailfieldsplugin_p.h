/*
 * Not public API: the details view's built-in e-mail row.
 */
#ifndef ORVEL_EMAILFIELDSPLUGIN_P_H
#define ORVEL_EMAILFIELDSPLUGIN_P_H

#include <Orvel/abstractfieldwidgetfactory.h>

// A row listing every e-mail address of the person, one per line.
class EmailFieldsPlugin : public Orvel::AbstractFieldWidgetFactory
{
public:
    EmailFieldsPlugin();
    ~EmailFieldsPlugin() override;

    QString fieldLabel() const override;
    int fieldWeight() const override;
    QWidget *createFieldWidget(const Orvel::PersonData &person, QWidget *parent) const override;
};

#endif
