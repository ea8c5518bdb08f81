// Not public API: the record behind PluginMetaData and the message texts, shared with the plugin
// factory.
#ifndef ORVEL_PLUGINMETADATA_P_H
#define ORVEL_PLUGINMETADATA_P_H

#include "orveli18n.h"

#include <QJsonObject>
#include <QSharedData>
#include <QString>
#include <QStringList>

namespace Orvel
{

// @p text with its placeholders filled, translated in "orvel5" or left in English.
inline QString pluginMessage(bool translated, const char *text, const QStringList &arguments)
{
    return I18nDetail::fillPlaceholders(translated ? i18nd("orvel5", text) : QString::fromUtf8(text), arguments);
}

class PluginMetaDataPrivate : public QSharedData
{
public:
    enum Problem {
        NoProblem,
        NoFile,
        NotAPlugin,
        WrongInterface,
    };

    // The reason the record is not valid, translated or in English.
    QString problemText(bool translated) const;

    QString fileName;
    QJsonObject rawData;
    QString iid;
    QString loaderError;
    Problem problem = NoFile;
};

}

#endif
