#ifndef ORVEL_ABSTRACTPERSONACTION_H
#define ORVEL_ABSTRACTPERSONACTION_H

#include <Orvel/orvelbackend_export.h>

#include <QList>
#include <QObject>

#include <memory>

class QAction;

namespace Orvel
{
class AbstractPersonActionPrivate;
class PersonData;

/**
 * Base of action providers (plugins in "orvel/actions").
 *
 * createActions() returns the actions offered for one person, created with @p parent as
 * their parent. Each action carries its kind, an Orvel::ActionType value, in its dynamic
 * property "actionType".
 */
class ORVELBACKEND_EXPORT AbstractPersonAction : public QObject
{
    Q_OBJECT
public:
    /** The plugin factory creates the provider with the actions loader's @p parent. */
    explicit AbstractPersonAction(QObject *parent);
    ~AbstractPersonAction() override;

    /**
     * The actions for the person @p data, each with @p parent as its parent; an empty list when
     * the provider has nothing to offer for this person. Called anew for every request.
     */
    virtual QList<QAction *> createActions(const Orvel::PersonData &data, QObject *parent) = 0;

private:
    Q_DISABLE_COPY(AbstractPersonAction)
    const std::unique_ptr<AbstractPersonActionPrivate> d;
};

}

#endif
