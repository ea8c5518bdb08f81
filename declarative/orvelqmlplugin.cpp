#include "orvelqmlplugin.h"

#include "actiontypewrapper.h"
#include "avatarimageprovider.h"
#include "declarativepersondata.h"
#include "declarativepersonpluginmanager.h"
#include "personactionsmodel.h"

#include "actions.h"
#include "persondata.h"
#include "personsmodel.h"
#include "personssortfilterproxymodel.h"

#include <QQmlEngine>

void OrvelQMLPlugin::registerTypes(const char *uri)
{
    qmlRegisterType<Orvel::PersonsModel>(uri, 1, 0, "PersonsModel");
    qmlRegisterType<Orvel::PersonsSortFilterProxyModel>(uri, 1, 0, "PersonsSortFilterProxyModel");
    qmlRegisterType<Orvel::PersonActionsModel>(uri, 1, 0, "PersonActions");
    qmlRegisterType<DeclarativePersonData>(uri, 1, 0, "PersonData");
    qmlRegisterAnonymousType<Orvel::PersonData>(uri, 1);
    qmlRegisterUncreatableType<ActionTypeWrapper>(uri, 1, 0, "ActionType", QStringLiteral("You cannot create ActionType"));
    qmlRegisterSingletonType<DeclarativePersonPluginManager>(uri, 1, 0, "PersonPluginManager", [](QQmlEngine *, QJSEngine *) -> QObject * {
        return new DeclarativePersonPluginManager;
    });
    qmlRegisterUncreatableMetaObject(Orvel::staticMetaObject, uri, 1, 0, "Orvel", QStringLiteral("Access to enums & flags only"));
}

void OrvelQMLPlugin::initializeEngine(QQmlEngine *engine, const char *uri)
{
    Q_UNUSED(uri)
    engine->addImageProvider(QStringLiteral("orvel-avatar"), new AvatarImageProvider);
}
