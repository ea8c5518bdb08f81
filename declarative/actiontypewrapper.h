/*
 * Republishes the library's action enum through a QObject's meta-object, which is where QML looks
 * up enumerator names.
 */
#ifndef ACTIONTYPEWRAPPER_H
#define ACTIONTYPEWRAPPER_H

#include <Orvel/actions.h>

#include <QObject>

// Carries Orvel::ActionType into QML as "ActionType"; never instantiated.
class ActionTypeWrapper : public QObject
{
    Q_OBJECT
public:
    enum ActionType {
        // Taking each value from the library's enumerator keeps the numbers equal, whatever the
        // order here.
        TextChatAction = Orvel::TextChatAction,
        AudioCallAction = Orvel::AudioCallAction,
        VideoCallAction = Orvel::VideoCallAction,
        SendEmailAction = Orvel::SendEmailAction,
        SendFileAction = Orvel::SendFileAction,
        OtherAction = Orvel::OtherAction,
    };
    Q_ENUM(ActionType)
};

#endif
