#ifndef ORVEL_ORVELCONSTANTS_H
#define ORVEL_ORVELCONSTANTS_H

/**
 * @file
 * Names shared by the libraries, their plugins and applications: the plugin folders below Qt's
 * plugin path and the form of a person URI. Plain character arrays, usable at compile time,
 * e.g. QLatin1String(Orvel::DataSourcePluginNamespace).
 */

namespace Orvel
{

/** The plugin folder of data sources (Orvel::BasePersonsDataSource), below each Qt plugin path. */
inline constexpr char DataSourcePluginNamespace[] = "orvel/datasource";

/** The plugin folder of action providers (Orvel::AbstractPersonAction). */
inline constexpr char ActionPluginNamespace[] = "orvel/actions";

/** The plugin folder of the details view's field-widget factories (Orvel::AbstractFieldWidgetFactory). */
inline constexpr char FieldWidgetPluginNamespace[] = "orvel/widgets";

/** The URL scheme of merged persons; no data source may use it as its source id. */
inline constexpr char PersonUriScheme[] = "orvel";

/**
 * What a person URI of a merged person begins with: "orvel://" followed by the decimal person
 * id. Compared case-sensitively; any other text is a contact URI.
 */
inline constexpr char PersonUriPrefix[] = "orvel://";

}

#endif
