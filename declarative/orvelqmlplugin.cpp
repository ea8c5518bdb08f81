#include "orvelqmlplugin.h"

#include "actiontypewrapper.h"
#include "avatarimageprovider.h"
#include "declarativeavatar.h"
#include "declarativepersondata.h"
#include "declarativepersonpluginmanager.h"
#include "duplicatesmodel.h"
#include "personmerger.h"
#include "personactionsmodel.h"

#include <Orvel/actions.h>
#include <Orvel/persondata.h>
#include <Orvel/personsmodel.h>
#include <Orvel/personssortfilterproxymodel.h>

#include <QAbstractItemModel>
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

    // Added later, after the types above so that those keep their registration order.
    // Known to QML as a property type, so that "sourceModel: PersonsModel {}" can be written
    // inline in a PersonsSortFilterProxyModel.
    qmlRegisterAnonymousType<QAbstractItemModel>(uri, 1);
    qmlRegisterSingletonType<DeclarativeAvatar>(uri, 1, 1, "PersonAvatar", [](QQmlEngine *, QJSEngine *) -> QObject * {
        return new DeclarativeAvatar;
    });

    // 1.2: reviewing duplicates, and merges that can be undone.
    qmlRegisterType<Orvel::DuplicatesModel>(uri, 1, 2, "DuplicatesModel");
    qmlRegisterType<Orvel::PersonMerger>(uri, 1, 2, "PersonMerger");
}

void OrvelQMLPlugin::initializeEngine(QQmlEngine *engine, const char *uri)
{
    Q_UNUSED(uri)
    engine->addImageProvider(QStringLiteral("orvel-avatar"), new AvatarImageProvider);
}
