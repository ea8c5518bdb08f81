#ifndef ORVEL_ACTIONS_H
#define ORVEL_ACTIONS_H

#include <Orvel/orvelwidgets_export.h>

#include <QList>
#include <QObject>
#include <QString>

class QAction;

namespace Orvel
{
Q_NAMESPACE_EXPORT(ORVELWIDGETS_EXPORT)

/**
 * The kinds of person action. An action plugin stores one of them in the dynamic property
 * "actionType" of every QAction it makes.
 */
enum ActionType {
    TextChatAction = 0,  ///< start a text chat
    AudioCallAction = 1, ///< start an audio call
    VideoCallAction = 2, ///< start a video call
    SendEmailAction = 3, ///< write an e-mail
    SendFileAction = 4,  ///< send a file
    OtherAction = 100,   ///< any other action
};
Q_ENUM_NS(ActionType)

/**
 * The actions of every plugin in "orvel/actions" for the person or contact @p uri: each
 * plugin's actions in the order it returns them, plugins in the order they are found.
 *
 * The actions are created with @p parent as their parent; with a null parent the caller owns
 * them. Each plugin's provider object stays alive as long as any of its actions does.
 */
ORVELWIDGETS_EXPORT QList<QAction *> actionsForPerson(const QString &uri, QObject *parent);
}

#endif
