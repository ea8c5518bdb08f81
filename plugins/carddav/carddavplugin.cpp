/*
 * Registers CardDavDataSource with a plugin factory whose metadata is carddav.json.
 */
#include <Orvel/pluginfactory.h>
#include "carddavdatasource.h"

ORVEL_PLUGIN_FACTORY_WITH_JSON(CardDavSourceFactory, "carddav.json", registerPlugin<CardDavDataSource>();)

#include "carddavplugin.moc"
