/*
 * Entry point of the QML module: registerTypes() makes its types known, and initializeEngine()
 * gives an engine the avatar image provider.
 */
#ifndef ORVELQMLPLUGIN_H
#define ORVELQMLPLUGIN_H

#include <QQmlExtensionPlugin>

class OrvelQMLPlugin : public QQmlExtensionPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QQmlExtensionInterface")
public:
    void registerTypes(const char *uri) override;
    void initializeEngine(QQmlEngine *engine, const char *uri) override;
};

#endif
