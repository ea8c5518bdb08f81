# Helpers shared by every target of the project.

# Settings every Orvel target compiles with; linked PRIVATE so they never leak to users.
add_library(orvel_compile_options INTERFACE)
target_compile_definitions(orvel_compile_options INTERFACE
    QT_NO_KEYWORDS
    QT_NO_FOREACH
    QT_NO_URL_CAST_FROM_STRING
    QT_DISABLE_DEPRECATED_BEFORE=0x050F00)
target_compile_options(orvel_compile_options INTERFACE -Wall -Wextra -Wnon-virtual-dtor -Woverloaded-virtual)
if(ORVEL_ENABLE_SANITIZERS)
    target_compile_options(orvel_compile_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(orvel_compile_options INTERFACE -fsanitize=address,undefined)
endif()

# orvel_library(<target> EXPORT_NAME <Name> [BASE_NAME <macro base>])
# Gives a shared library its version, export header and include paths.
function(orvel_library target)
    cmake_parse_arguments(ARG "" "EXPORT_NAME;BASE_NAME" "" ${ARGN})
    if(NOT ARG_BASE_NAME)
        string(TOUPPER ${target} ARG_BASE_NAME)
    endif()
    string(TOLOWER ${target} lower)
    generate_export_header(${target} BASE_NAME ${ARG_BASE_NAME}
        EXPORT_FILE_NAME ${CMAKE_CURRENT_BINARY_DIR}/${lower}_export.h)
    set_target_properties(${target} PROPERTIES
        VERSION ${PROJECT_VERSION}
        SOVERSION ${PROJECT_VERSION_MAJOR}
        EXPORT_NAME ${ARG_EXPORT_NAME})
    target_include_directories(${target} PUBLIC
        $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}>
        $<BUILD_INTERFACE:${CMAKE_CURRENT_BINARY_DIR}>
        $<INSTALL_INTERFACE:${ORVEL_INSTALL_INCLUDEDIR}>
        $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
    target_link_libraries(${target} PRIVATE orvel_compile_options)
    add_library(Orvel::${ARG_EXPORT_NAME} ALIAS ${target})
    install(TARGETS ${target} EXPORT OrvelTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${lower}_export.h DESTINATION ${ORVEL_INSTALL_INCLUDEDIR})
endfunction()

# orvel_add_plugin(<target> NAMESPACE <dir> SOURCES ... [LIBRARIES ...] [NO_INSTALL])
# A plugin module built into <build>/plugins/<dir>/ and installed below the Qt plugin folder.
function(orvel_add_plugin target)
    cmake_parse_arguments(ARG "NO_INSTALL" "NAMESPACE" "SOURCES;LIBRARIES" ${ARGN})
    add_library(${target} MODULE ${ARG_SOURCES})
    set_target_properties(${target} PROPERTIES
        PREFIX ""
        LIBRARY_OUTPUT_DIRECTORY ${ORVEL_BUILD_PLUGIN_DIR}/${ARG_NAMESPACE}
        AUTOMOC_MACRO_NAMES "Q_OBJECT;Q_GADGET;Q_NAMESPACE;Q_PLUGIN_METADATA;ORVEL_PLUGIN_FACTORY_WITH_JSON")
    target_link_libraries(${target} PRIVATE OrvelPlatform orvel_compile_options ${ARG_LIBRARIES})
    if(NOT ARG_NO_INSTALL)
        install(TARGETS ${target} LIBRARY DESTINATION ${ORVEL_INSTALL_PLUGINDIR}/${ARG_NAMESPACE})
    endif()
endfunction()

# orvel_add_test(<name> SOURCES ... [LIBRARIES ...] [ENVIRONMENT ...])
# A QtTest program tst_<name>, run by ctest with the build tree's plugins and an isolated home.
function(orvel_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES;ENVIRONMENT" ${ARGN})
    add_executable(tst_${name} ${ARG_SOURCES})
    target_link_libraries(tst_${name} PRIVATE Qt5::Test orvel_compile_options ${ARG_LIBRARIES})
    add_test(NAME ${name} COMMAND tst_${name})
    set(home ${CMAKE_BINARY_DIR}/testhome/${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT
        "QT_PLUGIN_PATH=${ORVEL_BUILD_PLUGIN_DIR};QT_QPA_PLATFORM=offscreen;HOME=${home};XDG_DATA_HOME=${home}/data;XDG_CONFIG_HOME=${home}/config;XDG_CACHE_HOME=${home}/cache;ORVEL_LOCALE_DIR=${ORVEL_BUILD_LOCALE_DIR};${ARG_ENVIRONMENT}")
endfunction()
