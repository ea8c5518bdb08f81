/*
 * Registers VCardDataSource with a plugin factory that carries vcard.json as metadata.
 */
#include <Orvel/pluginfactory.h>
#include "vcarddatasource.h"

ORVEL_PLUGIN_FACTORY_WITH_JSON(VCardSourceFactory, "vcard.json", registerPlugin<VCardDataSource>();)

#include "vcardplugin.moc"
