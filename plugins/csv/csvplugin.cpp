#include "csvdatasource.h"
#include "pluginfactory.h"

ORVEL_PLUGIN_FACTORY_WITH_JSON(CsvSourceFactory, "csv.json", registerPlugin<CsvDataSource>();)

#include "csvplugin.moc"
