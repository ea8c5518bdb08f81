// The QML test runner of sanitizer builds: the same as Qt's qmltestrunner, but instrumented.
#include <QtQuickTest>

QUICK_TEST_MAIN(orvel)
