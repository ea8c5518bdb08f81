#ifndef WIDGETSTESTFIXTURE_H
#define WIDGETSTESTFIXTURE_H

// What the widget tests share: a person store in a temporary folder and one in-memory address
// book, "fake", as the only data source.

#include "storeenvironment.h"

#include <QCoreApplication>
#include <QLoggingCategory>

namespace WidgetsTest
{

using Environment = OrvelTest::StoreEnvironment;

#ifdef WIDGETS_TEST_PLUGIN_DIR
// Loads the action and field plugins from the tests' own folder only. One of them is of the
// wrong kind on purpose, and the plugin facility would warn about it on every load.
inline void useTestPlugins()
{
    QCoreApplication::setLibraryPaths({QStringLiteral(WIDGETS_TEST_PLUGIN_DIR)});
    QLoggingCategory::setFilterRules(QStringLiteral("lumo.orvel.platform.warning=false"));
}
#endif

}

#endif
