/*
 * Exports the plugin factory that registers CsvDataSource, described by csv.json.
 */
#include "csvdatasource.h"
#include <Orvel/pluginfactory.h>

ORVEL_PLUGIN_FACTORY_WITH_JSON(CsvSourceFactory, "csv.json", registerPlugin<CsvDataSource>();)

#include "csvplugin.moc"
