#ifndef ORVEL_ABSTRACTFIELDWIDGETFACTORY_H
#define ORVEL_ABSTRACTFIELDWIDGETFACTORY_H

#include <Orvel/orvelwidgets_export.h>

#include <QObject>
#include <QString>

#include <memory>

class QWidget;

namespace Orvel
{
class AbstractFieldWidgetFactoryPrivate;
class PersonData;

/**
 * Makes one row of the person details view: a label and a value widget.
 *
 * Plugins in "orvel/widgets" register a subclass with ORVEL_PLUGIN_FACTORY_WITH_JSON; the view
 * adds their rows after its own, in the order the plugins are found.
 */
class ORVELWIDGETS_EXPORT AbstractFieldWidgetFactory : public QObject
{
    Q_OBJECT
public:
    /** The plugin factory creates the factory with the details view's @p parent. */
    explicit AbstractFieldWidgetFactory(QObject *parent = nullptr);
    ~AbstractFieldWidgetFactory() override;

    /** The row's label, without the trailing colon. */
    virtual QString fieldLabel() const = 0;
    /** A hint for ordering rows, lower first; the details view does not use it. 100 by default. */
    virtual int fieldWeight() const;
    /**
     * The value widget for @p person, created with @p parent as parent, or null when the person
     * has nothing to show in this row. @p person lives only during the call.
     */
    virtual QWidget *createFieldWidget(const PersonData &person, QWidget *parent) const = 0;

private:
    Q_DISABLE_COPY(AbstractFieldWidgetFactory)
    const std::unique_ptr<AbstractFieldWidgetFactoryPrivate> d;
};

}

#endif
