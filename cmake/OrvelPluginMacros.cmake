# Plugins for Orvel built outside its source tree; included by OrvelConfig.cmake.
#
#   find_package(Orvel 1.0 CONFIG REQUIRED COMPONENTS Backend)   (Orvel6 for the Qt 6 build)
#   orvel_add_plugin(mysource NAMESPACE orvel/datasource SOURCES mysource.cpp mysource.json)
#
# orvel_add_plugin(<target> NAMESPACE <orvel/datasource | orvel/actions | orvel/widgets>
#                  SOURCES <file>... [LIBRARIES <library>...]
#                  [INSTALL_DESTINATION <dir>] [NO_INSTALL])
# A plugin module that links Orvel::Backend (everything ORVEL_PLUGIN_FACTORY_WITH_JSON needs)
# and LIBRARIES, with nothing left unresolved. Data sources are found in orvel/datasource,
# action providers in orvel/actions, field-widget factories in orvel/widgets (these link
# Orvel::Widgets as well; an action that reads PersonData links Orvel::Core, one that marks its
# kind with Orvel::ActionType Orvel::Widgets). The plugin's JSON metadata is the file its factory macro names;
# list it in SOURCES so that a change rebuilds the plugin.
#
# The module is built into <build>/plugins/<namespace>/, so QT_PLUGIN_PATH=<build>/plugins
# finds it, and installed into INSTALL_DESTINATION, by default
# ${Orvel_PLUGIN_INSTALL_DIR}/<namespace> below CMAKE_INSTALL_PREFIX: the folder where Orvel's
# own plugins are when both share a prefix. Pass INSTALL_DESTINATION ${Orvel_PLUGIN_DIR}/<namespace>
# to install beside Orvel's plugins wherever they are.
function(orvel_add_plugin target)
    cmake_parse_arguments(ARG "NO_INSTALL" "NAMESPACE;INSTALL_DESTINATION" "SOURCES;LIBRARIES" ${ARGN})
    set(namespaces orvel/datasource orvel/actions orvel/widgets)
    if(NOT ARG_NAMESPACE IN_LIST namespaces)
        message(FATAL_ERROR "orvel_add_plugin(${target}): NAMESPACE is one of ${namespaces}, not \"${ARG_NAMESPACE}\"")
    endif()
    if(NOT ARG_SOURCES)
        message(FATAL_ERROR "orvel_add_plugin(${target}): no SOURCES")
    endif()
    if(NOT TARGET @ORVEL_PACKAGE@::Backend)
        message(FATAL_ERROR "orvel_add_plugin(${target}): find_package(@ORVEL_PACKAGE@ COMPONENTS Backend) first")
    endif()

    add_library(${target} MODULE ${ARG_SOURCES})
    set_target_properties(${target} PROPERTIES
        PREFIX ""
        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/plugins/${ARG_NAMESPACE}
        AUTOMOC ON
        # moc reads the factory macro's Q_PLUGIN_METADATA and embeds the JSON file.
        AUTOMOC_MACRO_NAMES "Q_OBJECT;Q_GADGET;Q_NAMESPACE;Q_PLUGIN_METADATA;ORVEL_PLUGIN_FACTORY_WITH_JSON")
    target_link_libraries(${target} PRIVATE @ORVEL_PACKAGE@::Backend ${ARG_LIBRARIES})
    target_link_options(${target} PRIVATE -Wl,--no-undefined)

    if(NOT ARG_NO_INSTALL)
        if(NOT ARG_INSTALL_DESTINATION)
            set(ARG_INSTALL_DESTINATION ${@ORVEL_PACKAGE@_PLUGIN_INSTALL_DIR}/${ARG_NAMESPACE})
        endif()
        install(TARGETS ${target} LIBRARY DESTINATION ${ARG_INSTALL_DESTINATION})
    endif()
endfunction()
