// Not public API: the record behind PluginMetaData, shared with the plugin factory.
#ifndef ORVEL_PLUGINMETADATA_P_H
#define ORVEL_PLUGINMETADATA_P_H

#include <QJsonObject>
#include <QSharedData>
#include <QString>

namespace Orvel
{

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
