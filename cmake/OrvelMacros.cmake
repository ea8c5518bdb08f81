# Helpers shared by every target of the project.

# Settings every Orvel target compiles with; linked PRIVATE so they never leak to users.
add_library(orvel_compile_options INTERFACE)
target_compile_definitions(orvel_compile_options INTERFACE
    QT_NO_KEYWORDS
    QT_NO_FOREACH
    QT_NO_URL_CAST_FROM_STRING
    QT_DISABLE_DEPRECATED_BEFORE=0x050F00)
# The compatibility helpers for what Qt 5 and Qt 6 spell differently (orvelqtcompat_p.h).
target_include_directories(orvel_compile_options INTERFACE ${PROJECT_SOURCE_DIR}/platform/compat)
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

# Public headers are included as <Orvel/name.h>: only <build>/include and, installed, <prefix>/include
# are on the interface path, so that generic names (global.h, job.h, match.h) never shadow another
# package's headers.
set(ORVEL_BUILD_INCLUDE_DIR ${PROJECT_BINARY_DIR}/include)

# orvel_library(<target> EXPORT_NAME <Name> [BASE_NAME <macro base>]
#               HEADERS <header>... [CLASS_HEADERS <Class>...])
# Gives a shared library its version, export header, include paths, language level and symbol
# versions, its public headers in <build>/include/Orvel/ and installed, and installs it into the
# export set Orvel<Name>Targets. Sources find their own private headers through a PRIVATE include
# of their folder.
function(orvel_library target)
    cmake_parse_arguments(ARG "" "EXPORT_NAME;BASE_NAME" "HEADERS;CLASS_HEADERS" ${ARGN})
    if(NOT ARG_BASE_NAME)
        string(TOUPPER ${target} ARG_BASE_NAME)
    endif()
    string(TOLOWER ${target} lower)
    # OrvelCore is libOrvelCore.so.1, under Qt 6 libOrvel6Core.so.1.
    string(REGEX REPLACE "^Orvel" "${ORVEL_PACKAGE}" output_name ${target})
    set(export_header ${ORVEL_BUILD_INCLUDE_DIR}/Orvel/${lower}_export.h)
    generate_export_header(${target} BASE_NAME ${ARG_BASE_NAME}
        EXPORT_FILE_NAME ${export_header}
        CUSTOM_CONTENT_FROM_VARIABLE ORVEL_EXPORT_HEADER_EXTRA)
    set_target_properties(${target} PROPERTIES
        VERSION ${PROJECT_VERSION}
        SOVERSION ${PROJECT_VERSION_MAJOR}
        EXPORT_NAME ${ARG_EXPORT_NAME}
        OUTPUT_NAME ${output_name})
    target_include_directories(${target}
        PUBLIC
            $<BUILD_INTERFACE:${ORVEL_BUILD_INCLUDE_DIR}>
            $<INSTALL_INTERFACE:${ORVEL_INSTALL_INCLUDE_BASEDIR}>
        PRIVATE
            ${CMAKE_CURRENT_SOURCE_DIR}
            ${CMAKE_CURRENT_BINARY_DIR})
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
    orvel_public_headers(HEADERS ${ARG_HEADERS} CLASS_HEADERS ${ARG_CLASS_HEADERS})
    set_property(GLOBAL APPEND PROPERTY ORVEL_BUILD_HEADERS ${export_header})
    install(FILES ${export_header} DESTINATION ${ORVEL_INSTALL_INCLUDEDIR})
endfunction()

# orvel_write_if_changed(<file> <content>): leaves an unchanged file alone, so that its users are
# not rebuilt on every configure.
function(orvel_write_if_changed file content)
    if(EXISTS ${file})
        file(READ ${file} old)
        if(old STREQUAL content)
            return()
        endif()
    endif()
    file(WRITE ${file} "${content}")
endfunction()

# orvel_class_header_file(<entry> <out-name> <out-header>)
# A CLASS_HEADERS entry is a class name whose header is its lower-case name (PersonsModel:
# personsmodel.h) or <Class>:<header> where it is not.
function(orvel_class_header_file entry out_name out_header)
    string(REPLACE ":" ";" fields "${entry}")
    list(GET fields 0 name)
    list(LENGTH fields count)
    if(count GREATER 1)
        list(GET fields 1 header)
    else()
        string(TOLOWER "${name}.h" header)
    endif()
    set(${out_name} ${name} PARENT_SCOPE)
    set(${out_header} ${header} PARENT_SCOPE)
endfunction()

# orvel_public_headers(HEADERS <header>... [CLASS_HEADERS <Class>...])
# Puts the public headers of the current folder into <build>/include/Orvel/ as forwarding headers
# (the sources stay where they are edited), writes a Qt-style <Orvel/Class> header for each class,
# and installs both into include/Orvel/.
function(orvel_public_headers)
    cmake_parse_arguments(ARG "" "" "HEADERS;CLASS_HEADERS" ${ARGN})
    set(dir ${ORVEL_BUILD_INCLUDE_DIR}/Orvel)
    foreach(header ${ARG_HEADERS})
        get_filename_component(source ${header} ABSOLUTE)
        if(NOT EXISTS ${source})
            message(FATAL_ERROR "public header ${header} not found in ${CMAKE_CURRENT_SOURCE_DIR}")
        endif()
        get_filename_component(name ${header} NAME)
        orvel_write_if_changed(${dir}/${name} "#include \"${source}\"\n")
        set_property(GLOBAL APPEND PROPERTY ORVEL_BUILD_HEADERS ${dir}/${name})
    endforeach()
    set(class_headers)
    foreach(entry ${ARG_CLASS_HEADERS})
        orvel_class_header_file(${entry} name header)
        if(NOT header IN_LIST ARG_HEADERS)
            message(FATAL_ERROR "class header ${name}: ${header} is not a public header of ${CMAKE_CURRENT_SOURCE_DIR}")
        endif()
        # A misspelt name would install a header that declares nothing of that name.
        file(STRINGS ${header} declarations REGEX "^(class|struct|namespace)[ \t]+([A-Z0-9_]+_EXPORT[ \t]+)?${name}([ \t:]|$)")
        if(NOT declarations)
            message(FATAL_ERROR "class header ${name}: ${header} declares no class or namespace ${name}")
        endif()
        orvel_write_if_changed(${dir}/${name} "#include \"${header}\"\n")
        list(APPEND class_headers ${dir}/${name})
    endforeach()
    set_property(GLOBAL APPEND PROPERTY ORVEL_BUILD_HEADERS ${class_headers})
    install(FILES ${ARG_HEADERS} ${class_headers} DESTINATION ${ORVEL_INSTALL_INCLUDEDIR})
endfunction()

# orvel_prune_build_headers()
# Removes from <build>/include/Orvel/ what this configure did not put there (a header since
# dropped from a list), so that the build tree never compiles against a header users lack.
# Called once, after every library; a generated header of its own is announced with
# set_property(GLOBAL APPEND PROPERTY ORVEL_BUILD_HEADERS <file>).
function(orvel_prune_build_headers)
    get_property(known GLOBAL PROPERTY ORVEL_BUILD_HEADERS)
    file(GLOB present ${ORVEL_BUILD_INCLUDE_DIR}/Orvel/*)
    foreach(file ${present})
        if(NOT file IN_LIST known)
            message(STATUS "Removing ${file}: no longer a public header")
            file(REMOVE ${file})
        endif()
    endforeach()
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
# A QtTest program tst_<name>, run by ctest with the build tree's plugins and an isolated home,
# in English whatever the user's language (a test of another language sets LC_ALL and LANGUAGE
# in its ENVIRONMENT, which comes last and wins). ctest reports it as skipped, not passed, when
# nothing in it ran: its initTestCase skipped, or every row between initTestCase and
# cleanupTestCase did. One passing row keeps it passed; a failure keeps it failed.
function(orvel_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES;ENVIRONMENT" ${ARGN})
    add_executable(tst_${name} ${ARG_SOURCES})
    target_link_libraries(tst_${name} PRIVATE Qt::Test orvel_compile_options ${ARG_LIBRARIES})
    add_test(NAME ${name} COMMAND tst_${name})
    set(home ${CMAKE_BINARY_DIR}/testhome/${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT
        "QT_PLUGIN_PATH=${ORVEL_BUILD_PLUGIN_DIR};QT_QPA_PLATFORM=offscreen;HOME=${home};XDG_DATA_HOME=${home}/data;XDG_CONFIG_HOME=${home}/config;XDG_CACHE_HOME=${home}/cache;ORVEL_LOCALE_DIR=${ORVEL_BUILD_LOCALE_DIR};LC_ALL=C.UTF-8;LANGUAGE=;${ARG_ENVIRONMENT}")
    set_tests_properties(${name} PROPERTIES SKIP_REGULAR_EXPRESSION "${ORVEL_QTEST_SKIPPED_ALL}")
endfunction()

# QtTest's log when nothing ran. Qt 6 stops after an initTestCase that skipped and totals nothing
# passed; Qt 5 still runs cleanupTestCase and counts it as the one pass. When the rows skip,
# initTestCase and cleanupTestCase pass around nothing but SKIP lines (each with its location).
# Anything else between them (a pass, a failure, a warning) leaves the result to the exit code.
set(ORVEL_QTEST_SKIPPED_ALL
    "Totals: 0 passed, 0 failed, [1-9][0-9]* skipped"
    "SKIP   : [^\n]*::initTestCase\\(\\)[^\n]*\n(   Loc: [^\n]*\n)?PASS   : [^\n]*::cleanupTestCase\\(\\)\nTotals: 1 passed, 0 failed"
    "PASS   : [^\n]*::initTestCase\\(\\)\n(SKIP   : [^\n]*\n(   Loc: [^\n]*\n)?)+PASS   : [^\n]*::cleanupTestCase\\(\\)\nTotals: [0-9]+ passed, 0 failed")
