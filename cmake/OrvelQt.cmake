# The Qt the project builds against: ORVEL_QT_MAJOR=5 (the default) or 6. The rest of the build
# names Qt through the versionless targets (Qt::Core ...) and the variables set here, so that
# one tree builds against either. The installed libraries' public links name their Qt
# (${ORVEL_QT}::Core): a user's Qt::Core may be the other Qt's.
set(ORVEL_QT_MAJOR 5 CACHE STRING "Major version of Qt to build against: 5 or 6")
set_property(CACHE ORVEL_QT_MAJOR PROPERTY STRINGS 5 6)
if(ORVEL_QT_MAJOR STREQUAL "5")
    set(ORVEL_QT_MIN_VERSION 5.15)
elseif(ORVEL_QT_MAJOR STREQUAL "6")
    set(ORVEL_QT_MIN_VERSION 6.4)
else()
    message(FATAL_ERROR "ORVEL_QT_MAJOR is 5 or 6, not \"${ORVEL_QT_MAJOR}\"")
endif()
set(ORVEL_QT Qt${ORVEL_QT_MAJOR})

# The Qt 6 build installs beside the Qt 5 one: its libraries, pkg-config files and CMake package
# are called Orvel6... (libOrvel6Core.so.1, find_package(Orvel6), Orvel6::Core), its headers
# live in include/Orvel6/Orvel/, its plugins and QML module in Qt 6's folders.
if(ORVEL_QT_MAJOR EQUAL 5)
    set(ORVEL_PACKAGE Orvel)
    set(ORVEL_INSTALL_INCLUDE_BASEDIR ${CMAKE_INSTALL_INCLUDEDIR})
else()
    set(ORVEL_PACKAGE Orvel${ORVEL_QT_MAJOR})
    set(ORVEL_INSTALL_INCLUDE_BASEDIR ${CMAKE_INSTALL_INCLUDEDIR}/${ORVEL_PACKAGE})
endif()
string(TOLOWER "qt${ORVEL_QT_MAJOR}" ORVEL_QT_LIBDIR_NAME)

# orvel_qt_textcodec: what QTextCodec needs (the vCard charsets). Qt 6 keeps it in Core5Compat,
# with every charset Qt 5 reads.
find_package(${ORVEL_QT} ${ORVEL_QT_MIN_VERSION} REQUIRED COMPONENTS Core)
add_library(orvel_qt_textcodec INTERFACE)
target_link_libraries(orvel_qt_textcodec INTERFACE Qt::Core)
if(ORVEL_QT_MAJOR EQUAL 6)
    find_package(Qt6 ${ORVEL_QT_MIN_VERSION} REQUIRED COMPONENTS Core5Compat)
    target_link_libraries(orvel_qt_textcodec INTERFACE Qt6::Core5Compat)
endif()

# The folder of Qt's own programs (qmlplugindump, qmltestrunner, qhelpgenerator): Qt 5's qmake
# sits among them, Qt 6 names it (Debian's qmake6 is a link in /usr/bin).
if(ORVEL_QT_MAJOR EQUAL 5)
    get_target_property(_orvel_qmake Qt5::qmake LOCATION)
    get_filename_component(ORVEL_QT_BIN_DIR "${_orvel_qmake}" DIRECTORY)
    unset(_orvel_qmake)
else()
    set(ORVEL_QT_BIN_DIR ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS})
endif()
