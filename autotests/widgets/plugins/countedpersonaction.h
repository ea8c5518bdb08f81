#ifndef ORVEL_COUNTEDPERSONACTION_H
#define ORVEL_COUNTEDPERSONACTION_H

#include "testplugincounters.h"

#include <Orvel/abstractpersonaction.h>
#include <Orvel/actions.h>

#include <QAction>

// An action provider that the tests can count while it lives ("liveActionProviders") and
// whose actions name it in their "provider" property.
class CountedPersonAction : public Orvel::AbstractPersonAction
{
public:
    explicit CountedPersonAction(QObject *parent)
        : Orvel::AbstractPersonAction(parent)
    {
        TestPluginCounters::add("liveActionProviders", 1);
    }
    ~CountedPersonAction() override
    {
        TestPluginCounters::add("liveActionProviders", -1);
    }

protected:
    QAction *newAction(const QString &text, Orvel::ActionType type, QObject *parent)
    {
        auto *action = new QAction(text, parent);
        action->setProperty("actionType", type);
        action->setProperty("provider", QVariant::fromValue<QObject *>(this));
        return action;
    }
};

#endif
