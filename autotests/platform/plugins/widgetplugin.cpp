// A plugin whose class takes a widget parent.
#include <Orvel/pluginfactory.h>

#include <QLabel>

class GreeterLabel : public QLabel
{
    Q_OBJECT
public:
    GreeterLabel(QWidget *parent, const QVariantList &args)
        : QLabel(parent)
    {
        setText(args.value(0).toString());
    }
};

ORVEL_PLUGIN_FACTORY_WITH_JSON(GreeterLabelFactory, "widget.json", registerPlugin<GreeterLabel>();)

#include "widgetplugin.moc"
