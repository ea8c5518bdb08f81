/*
 * Loads the action plugins and asks each provider in turn for its actions for one person. The
 * providers have no parent; their lifetime is tied to the actions they return through a shared
 * counter.
 */
#include <Orvel/actions.h>

#include "orvelwidgets_debug.h"

#include <Orvel/abstractpersonaction.h>
#include <Orvel/orvelconstants.h>
#include <Orvel/persondata.h>
#include <Orvel/pluginfactory.h>
#include <Orvel/pluginmetadata.h>

#include <QAction>
#include <QSet>

#include <memory>

namespace Orvel
{
namespace
{
// Actions may call back into the provider that made them, so the provider lives until the last
// of them is gone; one that made none is not needed at all.
void keepProviderWithActions(AbstractPersonAction *provider, const QList<QAction *> &actions)
{
    // Nulls and repeats must not count, since each action is destroyed only once: for a, a, b the
    // counter starts at 2, and at 3 it would never reach zero.
    QSet<QAction *> distinct;
    for (QAction *action : actions) {
        if (action) {
            distinct.insert(action);
        }
    }
    if (distinct.isEmpty()) {
        delete provider;
        return;
    }
    auto remaining = std::make_shared<int>(distinct.size());
    for (QAction *action : qAsConst(distinct)) {
        // With the provider as context, the connection ends if the provider goes first.
        // deleteLater() lets a provider call that destroys the last action return before the
        // provider is deleted.
        QObject::connect(action, &QObject::destroyed, provider, [provider, remaining] {
            if (--*remaining == 0) {
                provider->deleteLater();
            }
        });
    }
}
}

QList<QAction *> actionsForPerson(const QString &uri, QObject *parent)
{
    // Lives only during this call, so actions must not keep a reference to it.
    const PersonData person(uri);

    QList<AbstractPersonAction *> providers;
    const QVector<PluginMetaData> plugins = PluginMetaData::findPlugins(QLatin1String(ActionPluginNamespace));
    for (const PluginMetaData &data : plugins) {
        const auto result = PluginFactory::instantiatePlugin<AbstractPersonAction>(data, nullptr, {});
        if (result.plugin) {
            qCDebug(ORVEL_WIDGETS_LOG) << "found plugin" << data.fileName();
            providers.append(result.plugin);
        } else {
            qCDebug(ORVEL_WIDGETS_LOG) << "could not load plugin" << data.fileName() << result.errorText;
        }
    }

    QList<QAction *> actions;
    for (AbstractPersonAction *provider : qAsConst(providers)) {
        const QList<QAction *> made = provider->createActions(person, parent);
        actions += made;
        keepProviderWithActions(provider, made);
    }
    return actions;
}

}
