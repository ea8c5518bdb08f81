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

# Refuses a language level below the one the headers are written in with a clear message, for
# builds that take the flags from pkg-config or by hand rather than from the CMake targets.
set(ORVEL_EXPORT_HEADER_EXTRA [=[
#if defined(__cplusplus) && __cplusplus < 201703L
#error "Orvel's headers need C++17 or later: compile with -std=c++17 (CMake targets Orvel::* ask for it)"
#endif
]=])

# Links that may leave nothing unresolved. The sanitizers' runtime is linked into executables
# only, so their builds leave it out.
if(ORVEL_ENABLE_SANITIZERS)
    set(ORVEL_NO_UNDEFINED_LINK_OPTIONS "")
else()
    set(ORVEL_NO_UNDEFINED_LINK_OPTIONS -Wl,--no-undefined)
endif()

# orvel_library(<target> EXPORT_NAME <Name> [BASE_NAME <macro base>])
# Gives a shared library its version, export header, include paths, language level and symbol
# versions, and installs it into the export set Orvel<Name>Targets.
function(orvel_library target)
    cmake_parse_arguments(ARG "" "EXPORT_NAME;BASE_NAME" "" ${ARGN})
    if(NOT ARG_BASE_NAME)
        string(TOUPPER ${target} ARG_BASE_NAME)
    endif()
    string(TOLOWER ${target} lower)
    generate_export_header(${target} BASE_NAME ${ARG_BASE_NAME}
        EXPORT_FILE_NAME ${CMAKE_CURRENT_BINARY_DIR}/${lower}_export.h
        CUSTOM_CONTENT_FROM_VARIABLE ORVEL_EXPORT_HEADER_EXTRA)
    set_target_properties(${target} PROPERTIES
        VERSION ${PROJECT_VERSION}
        SOVERSION ${PROJECT_VERSION_MAJOR}
        EXPORT_NAME ${ARG_EXPORT_NAME})
    target_include_directories(${target} PUBLIC
        $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}>
        $<BUILD_INTERFACE:${CMAKE_CURRENT_BINARY_DIR}>
        $<INSTALL_INTERFACE:${ORVEL_INSTALL_INCLUDEDIR}>
        $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
    # The public headers are C++17; users get that requirement with the target.
    target_compile_features(${target} PUBLIC cxx_std_17)
    target_link_libraries(${target} PRIVATE orvel_compile_options)
    orvel_version_symbols(${target})
    target_link_options(${target} PRIVATE ${ORVEL_NO_UNDEFINED_LINK_OPTIONS})
    add_library(Orvel::${ARG_EXPORT_NAME} ALIAS ${target})
    set_property(GLOBAL APPEND PROPERTY ORVEL_EXPORTED_COMPONENTS ${ARG_EXPORT_NAME})
    install(TARGETS ${target} EXPORT Orvel${ARG_EXPORT_NAME}Targets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${lower}_export.h DESTINATION ${ORVEL_INSTALL_INCLUDEDIR})
endfunction()

# orvel_version_symbols(<target>)
# Tags every exported symbol of <target> with the version node ORVEL_1.0, as the API, and those
# only the other Orvel libraries may use with ORVEL_PRIVATE, so that a program linking them
# shows it in its version needs. The private ones are listed in <target>.private beside the
# CMakeLists.txt: one extern "C++" glob a line, on demangled names, without blanks.
function(orvel_version_symbols target)
    set(private_list ${CMAKE_CURRENT_SOURCE_DIR}/${target}.private)
    set(patterns "")
    if(EXISTS ${private_list})
        file(STRINGS ${private_list} lines)
        foreach(line ${lines})
            string(STRIP "${line}" line)
            if(line AND NOT line MATCHES "^#")
                string(APPEND patterns "            ${line};\n")
            endif()
        endforeach()
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${private_list})
    endif()
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
    set(content "ORVEL_PRIVATE {\n    global:\n        extern \"C++\" {\n${patterns}        };\n};\n\nORVEL_1.0 {\n    global:\n        *;\n};\n")
    if(patterns STREQUAL "")
        set(content "ORVEL_1.0 {\n    global:\n        *;\n};\n")
    endif()
    file(GENERATE OUTPUT ${script} CONTENT "${content}")
    target_link_options(${target} PRIVATE -Wl,--version-script=${script})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
endfunction()

# orvel_install_rpath(<target> <install dir>)
# The installed <target>, in <install dir> (relative to the prefix, or absolute), finds the
# Orvel libraries through a RUNPATH relative to itself, so that the installed tree can move.
function(orvel_install_rpath target dir)
    if(IS_ABSOLUTE "${dir}")
        set(from "${dir}")
    else()
        set(from "${CMAKE_INSTALL_PREFIX}/${dir}")
    endif()
    if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
        set(to "${CMAKE_INSTALL_LIBDIR}")
    else()
        set(to "${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}")
    endif()
    file(RELATIVE_PATH rel "${from}" "${to}")
    string(REGEX REPLACE "/$" "" rel "${rel}")
    if(rel STREQUAL "")
        set(rpath "$ORIGIN")
    else()
        set(rpath "$ORIGIN/${rel}")
    endif()
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "${rpath}")
endfunction()

# orvel_add_plugin(<target> NAMESPACE <dir> SOURCES ... [LIBRARIES ...] [NO_INSTALL])
# A plugin module built into <build>/plugins/<dir>/ and installed below the Qt plugin folder.
# It links with nothing left unresolved (a test plugin may undo that with link options of its own).
function(orvel_add_plugin target)
    cmake_parse_arguments(ARG "NO_INSTALL" "NAMESPACE" "SOURCES;LIBRARIES" ${ARGN})
    add_library(${target} MODULE ${ARG_SOURCES})
    set_target_properties(${target} PROPERTIES
        PREFIX ""
        LIBRARY_OUTPUT_DIRECTORY ${ORVEL_BUILD_PLUGIN_DIR}/${ARG_NAMESPACE}
        AUTOMOC_MACRO_NAMES "Q_OBJECT;Q_GADGET;Q_NAMESPACE;Q_PLUGIN_METADATA;ORVEL_PLUGIN_FACTORY_WITH_JSON")
    target_link_libraries(${target} PRIVATE OrvelPlatform orvel_compile_options ${ARG_LIBRARIES})
    target_link_options(${target} PRIVATE ${ORVEL_NO_UNDEFINED_LINK_OPTIONS})
    if(NOT ARG_NO_INSTALL)
        install(TARGETS ${target} LIBRARY DESTINATION ${ORVEL_INSTALL_PLUGINDIR}/${ARG_NAMESPACE})
        orvel_install_rpath(${target} ${ORVEL_INSTALL_PLUGINDIR}/${ARG_NAMESPACE})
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
