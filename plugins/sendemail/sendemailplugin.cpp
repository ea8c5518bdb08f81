/*
 * Exports the plugin factory that registers SendEmailPersonAction, described by sendemail.json.
 */
#include <Orvel/pluginfactory.h>
#include "sendemailaction.h"

ORVEL_PLUGIN_FACTORY_WITH_JSON(SendEmailFactory, "sendemail.json", registerPlugin<SendEmailPersonAction>();)

#include "sendemailplugin.moc"
