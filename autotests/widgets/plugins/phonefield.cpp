// Field plugin showing the phone number; counts its calls.
#include "testplugincounters.h"

#include <Orvel/abstractfieldwidgetfactory.h>
#include <Orvel/persondata.h>
#include <Orvel/pluginfactory.h>

#include <QLabel>

// A request for a widget first raises a shared counter and notes on the application object which
// person was passed, so tests can see the call even when no label comes of it.
class PhoneField : public Orvel::AbstractFieldWidgetFactory
{
    Q_OBJECT
public:
    PhoneField(QObject *parent, const QVariantList &args)
        : Orvel::AbstractFieldWidgetFactory(parent)
    {
        Q_UNUSED(args)
    }

    QString fieldLabel() const override
    {
        return QStringLiteral("Phone");
    }

    int fieldWeight() const override
    {
        return 10;
    }

    QWidget *createFieldWidget(const Orvel::PersonData &person, QWidget *parent) const override
    {
        TestPluginCounters::add("phoneFieldCalls", 1);
        // Stored as a plain number, good for comparing identity but not for reaching the person
        // later.
        qApp->setProperty("phoneFieldPerson", QVariant::fromValue(quintptr(&person)));
        const QString phone = person.contactCustomProperty(QStringLiteral("phoneNumber")).toString();
        // Without a number there is no widget, so callers must expect null.
        return phone.isEmpty() ? nullptr : new QLabel(phone, parent);
    }
};

ORVEL_PLUGIN_FACTORY_WITH_JSON(PhoneFieldFactory, "phonefield.json", registerPlugin<PhoneField>();)

#include "phonefield.moc"
