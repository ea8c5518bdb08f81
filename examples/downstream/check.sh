#!/usr/bin/env bash
# Installs Orvel into a fresh prefix, checks what landed there (RUNPATHs, package files, symbol
# versions), then builds the downstream example against it (with CMake and with pkg-config) and
# runs it on the bundled sample; checks that only include/ is on the include path, so that a bare
# <global.h> is never Orvel's; builds a C++14 project and the data-source plugin in plugin/
# against it, loads that plugin in a C++ program and under qmlscene; installs the Qt 6 build
# beside it and builds the downstream program and the plugin against that (find_package(Orvel6),
# pkg-config's Orvel6*), and does the Qt 5 checks again after moving the installation.
#
#   examples/downstream/check.sh [PREFIX]
#   examples/downstream/check.sh --installed [PREFIX]
#
# PREFIX must be empty or missing; without it a temporary folder is used and removed (a given
# PREFIX is moved away for a while and put back). With --installed, nothing is built or
# installed: the checks run against both builds as they are installed in PREFIX (/usr), found
# where the system looks by default (no prefix path, no plugin or QML path), and the RUNPATH
# and relocation checks give way to one that the installed binaries carry no RUNPATH. Besides installing qmlscene and the QtTest QML
# module when they are missing, nothing outside PREFIX and a temporary work folder is written:
# the programs run with a home of their own, so the user's person database is never opened.
# JOBS sets the build's parallelism.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
# The release's version, from project() in CMakeLists.txt, and its major part (the soname's).
version=$(sed -n 's/^project(Orvel VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
major=${version%%.*}
sample="$source_dir/examples/addressbook"
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

installed=
if [ "${1:-}" = --installed ]; then
    installed=1
    shift
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -n "$installed" ]; then
    prefix=${1:-/usr}
else
    prefix=${1:-$work/prefix}
    mkdir -p "$prefix"
fi
prefix=$(cd "$prefix" && pwd)
if [ -z "$installed" ] && [ -n "$(ls -A "$prefix")" ]; then
    echo "check.sh: $prefix is not empty" >&2
    exit 2
fi

passes=0
failures=0
step() { echo "== $*"; }
ok() { echo "   ok: $*"; passes=$((passes + 1)); }
bad() { echo "   FAILED: $*" >&2; failures=$((failures + 1)); }
check() { # check <description> <command...>
    local what=$1
    shift
    if "$@"; then ok "$what"; else bad "$what"; fi
}
# Runs a logged command; shows the log only when it fails.
quietly() { # quietly <log> <command...>
    local log=$1
    shift
    if ! "$@" >"$log" 2>&1; then
        cat "$log" >&2
        echo "check.sh: failed: $*" >&2
        exit 1
    fi
}

# check_relocatable <description> <folder...>: no file below the folders names the prefix, the
# source tree or the work folder, so that the installation can be moved.
check_relocatable() {
    local what=$1 absolute
    shift
    absolute=$(grep -l -r -e "$prefix" -e "$source_dir" -e "$work" "$@" || true)
    if [ -z "$absolute" ]; then
        ok "no absolute paths in $what"
    else
        bad "absolute paths in: $absolute"
    fi
}

# The QML checks run qmlscene and qmltestrunner with the QtTest module; Debian packages them apart.
qt_bins=$(qmake -query QT_INSTALL_BINS 2>/dev/null || true)
missing=$(for p in qmlscene qml-module-qttest; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed' || printf '%s ' "$p"
done)
if [ -n "$missing" ] && command -v apt-get >/dev/null; then
    step "installing $missing"
    sudo=$([ "$(id -u)" = 0 ] || echo sudo)
    # shellcheck disable=SC2086
    quietly "$work/apt.log" sh -c "$sudo apt-get update -q && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends $missing"
fi

if [ -z "$installed" ]; then
    step "building Orvel and installing it into $prefix"
    quietly "$work/configure.log" cmake -S "$source_dir" -B "$work/build" -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DORVEL_BUILD_TESTS=OFF -DORVEL_BUILD_EXAMPLES=OFF
    quietly "$work/build.log" cmake --build "$work/build" -j "$jobs"
    quietly "$work/install.log" cmake --install "$work/build"
fi

config=$(find "$prefix/lib" -maxdepth 4 -name OrvelConfig.cmake -path '*/cmake/Orvel/*' | head -n 1)
if [ -z "$config" ]; then
    echo "check.sh: no OrvelConfig.cmake below $prefix" >&2
    exit 1
fi
libdir=$(cd "$(dirname "$config")/../.." && pwd)
plugindir="$libdir/qt5/plugins"
qmldir="$libdir/qt5/qml"

# How the downstream builds find Orvel: an installation in a prefix of its own is named to
# them, one in the system's folders is found as any other library is.
if [ -n "$installed" ]; then
    prefix_args=()
    rpath_args=()
    pc_path=
else
    prefix_args=(-DCMAKE_PREFIX_PATH="$prefix")
    # shellcheck disable=SC2054 # one linker option, commas and all
    rpath_args=(-Wl,-rpath,"$libdir")
    pc_path="$libdir/pkgconfig"
fi
pc() {
    if [ -n "$pc_path" ]; then
        PKG_CONFIG_PATH="$pc_path" pkg-config "$@"
    else
        pkg-config "$@"
    fi
}

step "what the installation holds"
for lib in OrvelPlatform OrvelPlatformWidgets OrvelBackend OrvelCore OrvelWidgets; do
    check "lib$lib.so.$version" test -f "$libdir/lib$lib.so.$version"
    check "lib$lib.so -> lib$lib.so.$major -> lib$lib.so.$version" \
        test "$(readlink "$libdir/lib$lib.so")" = "lib$lib.so.$major" -a "$(readlink "$libdir/lib$lib.so.$major")" = "lib$lib.so.$version"
    check "soname of lib$lib is lib$lib.so.$major" \
        sh -c "objdump -p '$libdir/lib$lib.so.$version' | grep -q 'SONAME *lib$lib.so.$major\$'"
    check "$lib.pc (version $version)" \
        test "$(pc --modversion "$lib")" = "$version"
done
for header in abstractcontact abstracteditablecontact allcontactsmonitor contactmonitor defaultcontactmonitor \
    basepersonsdatasource basepersonsdatasourcev2 abstractpersonaction \
    personmanager global personpluginmanager personsmodel persondata personssortfilterproxymodel \
    match duplicatesfinder matchessolver \
    actions persondetailsview persondetailsdialog abstractfieldwidgetfactory mergedialog mergedelegate \
    personavatardelegate personcontactsview \
    orvelbackend_export orvelcore_export orvelwidgets_export orvelplatform_export orvelplatformwidgets_export \
    pluginfactory pluginmetadata job orvel_version; do
    check "include/Orvel/$header.h" test -f "$prefix/include/Orvel/$header.h"
done
for class in AbstractContact AbstractEditableContact AllContactsMonitor ContactMonitor DefaultContactMonitor \
    BasePersonsDataSource BasePersonsDataSourceV2 AbstractPersonAction \
    PersonManager PersonPluginManager PersonsModel PersonData PersonsSortFilterProxyModel \
    Match DuplicatesFinder MatchesSolver \
    PersonDetailsView PersonDetailsDialog AbstractFieldWidgetFactory MergeDialog MergeDelegate PersonAvatarDelegate PersonContactsView \
    PluginFactory PluginMetaData Job ExtendableItemDelegate PixmapSequence PixmapSequenceWidget; do
    check "include/Orvel/$class" test -f "$prefix/include/Orvel/$class"
done
check "no private headers installed" test -z "$(find "$prefix/include/Orvel" -name '*_p.h')"
check "the translation helpers are not installed" test ! -e "$prefix/include/Orvel/orveli18n.h"
for file in OrvelConfig.cmake OrvelConfigVersion.cmake OrvelPluginMacros.cmake OrvelPlatformTargets.cmake \
    OrvelPlatformWidgetsTargets.cmake OrvelBackendTargets.cmake OrvelCoreTargets.cmake OrvelWidgetsTargets.cmake; do
    check "cmake/Orvel/$file" test -f "$libdir/cmake/Orvel/$file"
done
check "QML module org.quendal.orvel" test -f "$qmldir/org/quendal/orvel/qmldir" -a -f "$qmldir/org/quendal/orvel/libOrvelDeclarative.so"
check "QML type information for tools" \
    sh -c "grep -qx 'typeinfo plugins.qmltypes' '$qmldir/org/quendal/orvel/qmldir' && grep -q 'org.quendal.orvel/PersonsModel 1.0' '$qmldir/org/quendal/orvel/plugins.qmltypes'"
check "data-source plugin orvel/datasource/orvel_vcard" test -f "$plugindir/orvel/datasource/orvel_vcard.so"
check "action plugin orvel/actions/orvel_sendemail" test -f "$plugindir/orvel/actions/orvel_sendemail.so"
check "no test or demo plugins" test -z "$(find "$plugindir" -name '*test*' -o -name '*demo*')"
check "translations" test -f "$prefix/share/locale/de/LC_MESSAGES/orvel5.mo"
check "the orvel command" test -x "$prefix/bin/orvel"

# Every installed binary finds the Orvel libraries relative to itself.
runpath() { readelf -d "$1" | sed -n 's/.*(RUNPATH) *Library runpath: \[\(.*\)\]/\1/p'; }
check_runpath() { # check_runpath <file> <expected RUNPATH>
    local found
    found=$(runpath "$1")
    if [ "$found" = "$2" ]; then
        ok "RUNPATH of ${1#"$prefix"/} is $2"
    else
        bad "RUNPATH of ${1#"$prefix"/} is '$found', not $2"
    fi
}
if [ -n "$installed" ]; then
    step "no RUNPATH in the installed binaries"
    for file in "$libdir"/libOrvel*.so."$version" "$prefix/bin/orvel" "$plugindir"/orvel/*/*.so "$libdir"/qt6/plugins/orvel/*/*.so \
        "$qmldir/org/quendal/orvel/libOrvelDeclarative.so" "$libdir/qt6/qml/org/quendal/orvel/libOrvelDeclarative.so"; do
        check_runpath "$file" ""
    done
else
    step "a relocatable installation"
    # shellcheck disable=SC2016 # $ORIGIN is the dynamic loader's, not the shell's
    for lib in OrvelPlatform OrvelPlatformWidgets OrvelBackend OrvelCore OrvelWidgets; do
        check_runpath "$libdir/lib$lib.so.$version" '$ORIGIN'
    done
    # shellcheck disable=SC2016
    {
        check_runpath "$prefix/bin/orvel" '$ORIGIN/../lib'
        check_runpath "$plugindir/orvel/datasource/orvel_vcard.so" '$ORIGIN/../../../..'
        check_runpath "$plugindir/orvel/actions/orvel_sendemail.so" '$ORIGIN/../../../..'
        check_runpath "$qmldir/org/quendal/orvel/libOrvelDeclarative.so" '$ORIGIN/../../../../..'
    }
    check_relocatable "the CMake and pkg-config files" "$libdir/cmake/Orvel" "$libdir/pkgconfig"
fi

step "symbol versions"
# versioned <library> <version node> <demangled name>: the library exports the symbol in that node.
versioned() {
    objdump -T "$libdir/lib$1.so.$version" | c++filt | grep -F -- "$3" | grep -q -F -- " $2 "
}
check "public API of OrvelCore is in ORVEL_1.0" versioned OrvelCore ORVEL_1.0 'Orvel::PersonsModel::rowCount('
check "picture reading of OrvelCore is in ORVEL_PRIVATE" versioned OrvelCore ORVEL_PRIVATE 'Orvel::readPicture('
check "translation helpers of OrvelPlatform are in ORVEL_PRIVATE" versioned OrvelPlatform ORVEL_PRIVATE 'Orvel::i18nd('
check "every function OrvelBackend exports has a version" \
    sh -c "! objdump -T '$libdir/libOrvelBackend.so.$version' | grep ' \.text' | grep -q -v -e ' ORVEL_1.0 ' -e ' ORVEL_PRIVATE '"

# The programs below run in a home of their own.
mkdir -p "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
run() {
    # Qt finds what is installed in its own folders; a prefix of its own has to be named.
    local qt_paths=()
    if [ -z "$installed" ]; then
        qt_paths=(QT_PLUGIN_PATH="$plugindir" QML2_IMPORT_PATH="$qmldir")
    fi
    env -u QT_LOGGING_RULES "${qt_paths[@]}" HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config" \
        XDG_CACHE_HOME="$work/home/cache" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=offscreen \
        QT_QUICK_BACKEND=software \
        ORVEL_VCARD_PATH="$sample/personal:$sample/work" "$@"
}
expected="persons: 62
first: Ahmed Khalil, actions: 1"

step "the installed orvel command on the sample"
if output=$(run "$prefix/bin/orvel" --db "$work/persondb" persons 2>&1); then
    check "orvel persons lists the sample's 62 cards" test "$(printf '%s\n' "$output" | grep -c '^vcard://')" = 62
else
    printf '%s\n' "$output" >&2
    bad "orvel persons"
fi

step "the downstream project, with find_package(Orvel)"
quietly "$work/downstream-configure.log" cmake -S "$here" -B "$work/downstream" "${prefix_args[@]}" \
    -DORVEL_DOWNSTREAM_CHECK_HEADERS=ON
check "found Orvel in $prefix" grep -q "Orvel_DIR:PATH=$libdir/cmake/Orvel" "$work/downstream/CMakeCache.txt"
quietly "$work/downstream-build.log" cmake --build "$work/downstream" -j "$jobs"
ok "built, and every installed header compiles on its own"
output=$(run "$work/downstream/orvel-downstream" 2>"$work/downstream.err") || true
cat "$work/downstream.err" >&2
printf '%s\n' "$output"
check "orvel-downstream counts the sample" test "$output" = "$expected"

step "the downstream program, with pkg-config"
# Qt's own flags ask for position-independent code.
# shellcheck disable=SC2046
quietly "$work/pkgconfig-build.log" c++ -std=c++17 -fPIC "$here/main.cpp" -o "$work/orvel-downstream-pc" \
    $(pc --cflags --libs OrvelBackend OrvelCore OrvelWidgets) \
    "${rpath_args[@]}"
output=$(run "$work/orvel-downstream-pc" 2>"$work/pkgconfig.err") || true
cat "$work/pkgconfig.err" >&2
check "the pkg-config build counts the sample" test "$output" = "$expected"

step "the include path: <Orvel/...> only"
# Orvel's generic header names (global.h, job.h, match.h, actions.h) must not hide another
# package's: a project with headers of those names in a folder after Orvel's gets its own.
mkdir -p "$work/shadow-src/other"
for name in global job match actions; do
    printf '#define OTHER_PACKAGE_%s_H 1\n' "$(echo "$name" | tr '[:lower:]' '[:upper:]')" >"$work/shadow-src/other/$name.h"
done
# The bare includes are written by printf, so that no literal one sits in the project's files.
{
    printf '#include <Orvel/%s>\n' MergeDialog PersonsModel personsmodel.h
    printf '#include <%s.h>\n' actions global job match
    cat <<'EOF'
#if !defined(OTHER_PACKAGE_GLOBAL_H) || !defined(OTHER_PACKAGE_JOB_H) || !defined(OTHER_PACKAGE_MATCH_H) || !defined(OTHER_PACKAGE_ACTIONS_H)
#error "a bare <global.h>, <job.h>, <match.h> or <actions.h> resolved to Orvel's header"
#endif

int main()
{
    const Orvel::PersonsModel *model = nullptr;
    return model ? 1 : 0;
}
EOF
} >"$work/shadow-src/main.cpp"
cat >"$work/shadow-src/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.16)
project(OrvelShadow LANGUAGES CXX)
find_package(Orvel 1.0 CONFIG REQUIRED COMPONENTS Core Widgets)
# Imported as Orvel's targets are (so both are system folders) and linked after them, so its
# folder comes after theirs on the include path.
add_library(other_package INTERFACE IMPORTED)
set_target_properties(other_package PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${CMAKE_CURRENT_SOURCE_DIR}/other)
add_executable(shadow main.cpp)
target_link_libraries(shadow PRIVATE Orvel::Core Orvel::Widgets other_package)
EOF
shadow_what="with find_package(Orvel), <Orvel/PersonsModel> and <Orvel/personsmodel.h> compile and a bare <global.h> is the other package's"
if cmake -S "$work/shadow-src" -B "$work/shadow" "${prefix_args[@]}" >"$work/shadow.log" 2>&1 &&
    cmake --build "$work/shadow" >>"$work/shadow.log" 2>&1; then
    ok "$shadow_what"
else
    cat "$work/shadow.log" >&2
    bad "$shadow_what"
fi
pc_shadow_flags=$(pc --cflags OrvelCore OrvelWidgets)
# shellcheck disable=SC2086
check "with the pkg-config flags and the other folder after them, the same" \
    c++ -std=c++17 -fPIC -fsyntax-only "$work/shadow-src/main.cpp" $pc_shadow_flags -I"$work/shadow-src/other"
# shellcheck disable=SC2016
check "the .pc files put include/ on the path, not include/Orvel/" \
    sh -c '! PKG_CONFIG_PATH="$1" pkg-config --cflags-only-I OrvelPlatform OrvelPlatformWidgets OrvelBackend OrvelCore OrvelWidgets | tr " " "\n" | grep -q "/Orvel/*$"' sh "$pc_path"
# With the package's flags alone no bare name finds a header of Orvel's (-MG lists a header
# that is not found as it is written).
printf '#include <global.h>\n#include <job.h>\n#include <match.h>\n#include <actions.h>\n' >"$work/bare.cpp"
# shellcheck disable=SC2086
if deps=$(c++ -std=c++17 -fPIC -M -MG "$work/bare.cpp" $pc_shadow_flags 2>&1); then
    if printf '%s\n' "$deps" | grep -q '/include/Orvel/'; then
        bad "with the pkg-config flags alone, a bare <global.h>, <job.h>, <match.h> or <actions.h> is Orvel's"
    else
        ok "with the pkg-config flags alone, no bare <global.h>, <job.h>, <match.h>, <actions.h> is Orvel's"
    fi
else
    printf '%s\n' "$deps" >&2
    bad "preprocessing bare includes with the pkg-config flags"
fi

step "the installed QML module"
qmltestrunner="$qt_bins/qmltestrunner"
if [ -x "$qmltestrunner" ]; then
    mkdir -p "$work/qml"
    cat >"$work/qml/tst_module.qml" <<'EOF'
import QtQuick 2.15
import QtTest 1.15
import org.quendal.orvel 1.0

TestCase {
    name: "InstalledModule"

    PersonsModel {
        id: persons
    }

    function test_countsTheSample() {
        tryCompare(persons, "isInitialized", true);
        compare(persons.rowCount(), 62);
    }
}
EOF
    if output=$(run "$qmltestrunner" -input "$work/qml" 2>&1); then
        ok "org.quendal.orvel imports from $qmldir and counts the sample"
    else
        printf '%s\n' "$output" >&2
        bad "org.quendal.orvel imports from $qmldir and counts the sample"
    fi
else
    echo "   skipped: no qmltestrunner"
fi

step "a Core-only project on C++14, with find_package(Orvel COMPONENTS Core)"
# The targets carry C++17, so this project compiles; it never needs Qt Widgets.
mkdir -p "$work/coreonly-src"
cat >"$work/coreonly-src/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.16)
project(OrvelCoreOnly LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 14)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
find_package(Orvel 1.0 CONFIG REQUIRED COMPONENTS Core)
add_executable(coreonly main.cpp)
target_link_libraries(coreonly PRIVATE Orvel::Core)
EOF
cat >"$work/coreonly-src/main.cpp" <<'EOF'
#include <Orvel/orvel_version.h>
#include <Orvel/personsmodel.h>
#include <Orvel/pluginfactory.h>

#include <cstdio>

static_assert(ORVEL_VERSION >= ORVEL_VERSION_CHECK(1, 0, 0), "Orvel 1.0 or later");
static_assert(ORVEL_VERSION < ORVEL_VERSION_CHECK(ORVEL_VERSION_MAJOR, ORVEL_VERSION_MINOR, ORVEL_VERSION_PATCH + 1), "");

int main()
{
    std::printf("%s %d\n", ORVEL_VERSION_STRING, int(__cplusplus >= 201703L));
    return 0;
}
EOF
if cmake -S "$work/coreonly-src" -B "$work/coreonly" "${prefix_args[@]}" >"$work/coreonly.log" 2>&1 &&
    cmake --build "$work/coreonly" >>"$work/coreonly.log" 2>&1; then
    ok "a C++14 project builds: the targets ask for C++17"
    check "it did not look for Qt Widgets" sh -c "! grep -q '^Qt5Widgets_DIR' '$work/coreonly/CMakeCache.txt'"
    check "it sees version $version and compiles as C++17" test "$("$work/coreonly/coreonly")" = "$version 1"
else
    cat "$work/coreonly.log" >&2
    bad "a C++14 project builds against Orvel::Core"
fi

step "a C++14 compile with the pkg-config flags"
# shellcheck disable=SC2046
if c++ -std=c++14 -fsyntax-only "$work/coreonly-src/main.cpp" \
    $(pc --cflags OrvelCore) >"$work/cxx14.log" 2>&1; then
    bad "a C++14 compile is refused"
else
    check "it is refused, and the first error says C++17 is needed" \
        sh -c "grep -m 1 'error' '$work/cxx14.log' | grep -q 'need C++17'"
fi

step "a data-source plugin of another project, with orvel_add_plugin()"
if cmake -S "$here/plugin" -B "$work/plugin" "${prefix_args[@]}" >"$work/plugin-build.log" 2>&1 &&
    cmake --build "$work/plugin" -j "$jobs" --verbose >>"$work/plugin-build.log" 2>&1; then
    ok "it builds"
    check "it linked with -Wl,--no-undefined" grep -q -e '-Wl,--no-undefined' "$work/plugin-build.log"
else
    cat "$work/plugin-build.log" >&2
    bad "it builds, with -Wl,--no-undefined"
fi
mkdir -p "$work/no-cards"
# run_pair <plugin folder> <command...>: with that plugin folder first and no vCards.
run_pair() {
    local folder=$1
    shift
    run env ORVEL_VCARD_PATH="$work/no-cards" QT_PLUGIN_PATH="$folder:$plugindir" "$@"
}
pair_expected="Ada Lovelace
Alan Turing"
output=$(run_pair "$work/plugin/plugins" "$work/plugin/orvel-pair-list" 2>"$work/pair.err") || true
cat "$work/pair.err" >&2
check "a C++ program lists its two contacts" test "$output" = "$pair_expected"

# qmlscene loads the QML module, and with it the Orvel libraries, local to that module: the
# plugin finds the plugin factory only through libraries it names itself.
mkdir -p "$work/qmlscene"
cat >"$work/qmlscene/pair.qml" <<'EOF'
import QtQuick 2.15
import org.quendal.orvel 1.0

Item {
    function check() {
        var names = [];
        for (var row = 0; row < persons.rowCount(); ++row) {
            names.push(persons.data(persons.index(row, 0), Qt.DisplayRole));
        }
        names.sort();
        console.log("persons:", names.join(", "));
        Qt.exit(names.join(", ") === "Ada Lovelace, Alan Turing" ? 0 : 1);
    }

    PersonsModel {
        id: persons
        onModelInitialized: check()
    }

    Timer {
        interval: 60000
        running: true
        onTriggered: {
            console.log("the data sources did not load");
            Qt.exit(1);
        }
    }

    Component.onCompleted: {
        if (persons.isInitialized) {
            check();
        }
    }
}
EOF
# under_qmlscene <plugin folder> <description>
qmlscene="$qt_bins/qmlscene"
under_qmlscene() {
    if [ ! -x "$qmlscene" ]; then
        echo "   skipped: no qmlscene"
        return
    fi
    if output=$(run_pair "$1" "$qmlscene" "$work/qmlscene/pair.qml" 2>&1); then
        ok "$2"
    else
        printf '%s\n' "$output" >&2
        bad "$2"
    fi
}
under_qmlscene "$work/plugin/plugins" "qmlscene shows its two contacts"

step "the same plugin, built with the pkg-config flags of OrvelBackend only"
mkdir -p "$work/pcplugin/orvel/datasource"
pc_cflags=$(pc --cflags OrvelBackend)
pc_libs=$(pc --libs OrvelBackend)
moc="$qt_bins/moc"
# shellcheck disable=SC2086
if "$moc" $pc_cflags "$here/plugin/pairsource.cpp" -o "$work/pcplugin/pairsource.moc" >"$work/pcplugin.log" 2>&1 &&
    c++ -std=c++17 -fPIC -shared -Wl,--no-undefined -I"$work/pcplugin" $pc_cflags "$here/plugin/pairsource.cpp" \
        -o "$work/pcplugin/orvel/datasource/orvel_pair.so" $pc_libs >>"$work/pcplugin.log" 2>&1; then
    ok "it links with -Wl,--no-undefined"
    output=$(run_pair "$work/pcplugin" "$work/plugin/orvel-pair-list" 2>"$work/pcpair.err") || true
    cat "$work/pcpair.err" >&2
    check "a C++ program lists its two contacts" test "$output" = "$pair_expected"
    under_qmlscene "$work/pcplugin" "qmlscene shows its two contacts"
else
    cat "$work/pcplugin.log" >&2
    bad "it links with -Wl,--no-undefined"
fi

step "the Qt 6 build installed beside it into $prefix"
# Its own names everywhere, so that it overwrites nothing of the Qt 5 build's (the catalogs are
# the same files with the same contents); the orvel command stays the Qt 5 build's.
if [ -z "$installed" ]; then
    snapshot() { (cd "$prefix" && find . -type f -print0 | sort -z | xargs -0 sha256sum); }
    snapshot >"$work/qt5-files"
    quietly "$work/configure-qt6.log" cmake -S "$source_dir" -B "$work/build-qt6" -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DORVEL_QT_MAJOR=6 -DORVEL_BUILD_TESTS=OFF -DORVEL_BUILD_EXAMPLES=OFF
    quietly "$work/build-qt6.log" cmake --build "$work/build-qt6" -j "$jobs"
    quietly "$work/install-qt6.log" cmake --install "$work/build-qt6"
    snapshot >"$work/both-files"
    check "every file of the Qt 5 build is still there, unchanged" \
        test -z "$(grep -F -x -v -f "$work/both-files" "$work/qt5-files")"
fi
check "the orvel command is the Qt 5 build's" sh -c "objdump -p '$prefix/bin/orvel' | grep -q 'NEEDED *libQt5Core'"
for lib in Orvel6Platform Orvel6PlatformWidgets Orvel6Backend Orvel6Core Orvel6Widgets; do
    check "soname of lib$lib is lib$lib.so.$major" \
        sh -c "objdump -p '$libdir/lib$lib.so.$version' | grep -q 'SONAME *lib$lib.so.$major\$'"
    check "lib$lib links Qt 6" sh -c "objdump -p '$libdir/lib$lib.so.$version' | grep -q 'NEEDED *libQt6'"
    check "$lib.pc (version $version)" \
        test "$(pc --modversion "$lib")" = "$version"
done
for file in Orvel6Config.cmake Orvel6ConfigVersion.cmake OrvelPluginMacros.cmake Orvel6CoreTargets.cmake Orvel6WidgetsTargets.cmake; do
    check "cmake/Orvel6/$file" test -f "$libdir/cmake/Orvel6/$file"
done
check "headers in include/Orvel6/Orvel/" test -f "$prefix/include/Orvel6/Orvel/personsmodel.h" -a -f "$prefix/include/Orvel6/Orvel/PersonsModel"
qt6_plugindir="$libdir/qt6/plugins"
qt6_qmldir="$libdir/qt6/qml"
check "data-source plugin in lib/qt6/plugins" test -f "$qt6_plugindir/orvel/datasource/orvel_vcard.so"
check "QML module in lib/qt6/qml" test -f "$qt6_qmldir/org/quendal/orvel/qmldir" -a -f "$qt6_qmldir/org/quendal/orvel/libOrvelDeclarative.so"
if [ -z "$installed" ]; then
    # shellcheck disable=SC2016
    check_runpath "$qt6_plugindir/orvel/datasource/orvel_vcard.so" '$ORIGIN/../../../..'
    check_relocatable "the Qt 6 build's CMake and pkg-config files" "$libdir/cmake/Orvel6" "$libdir/pkgconfig"
fi

# The programs against the Qt 6 build run with its plugins and QML module.
run_qt6() {
    plugindir="$qt6_plugindir" qmldir="$qt6_qmldir" run "$@"
}

step "the downstream project, with find_package(Orvel6)"
quietly "$work/downstream6-configure.log" cmake -S "$here" -B "$work/downstream6" "${prefix_args[@]}" \
    -DORVEL_DOWNSTREAM_QT=6 -DORVEL_DOWNSTREAM_CHECK_HEADERS=ON
check "found Orvel6 in $prefix" grep -q "Orvel6_DIR:PATH=$libdir/cmake/Orvel6" "$work/downstream6/CMakeCache.txt"
quietly "$work/downstream6-build.log" cmake --build "$work/downstream6" -j "$jobs"
ok "built, and every installed header of the Qt 6 build compiles on its own"
check "it links the Qt 6 build" sh -c "objdump -p '$work/downstream6/orvel-downstream' | grep -q 'NEEDED *libOrvel6Core.so.1' && \
    ! objdump -p '$work/downstream6/orvel-downstream' | grep -q -e 'NEEDED *libQt5' -e 'NEEDED *libOrvelCore'"
output=$(run_qt6 "$work/downstream6/orvel-downstream" 2>"$work/downstream6.err") || true
cat "$work/downstream6.err" >&2
check "orvel-downstream (Qt 6) counts the sample" test "$output" = "$expected"

step "the downstream program against the Qt 6 build, with pkg-config"
# shellcheck disable=SC2046
quietly "$work/pkgconfig6-build.log" c++ -std=c++17 -fPIC "$here/main.cpp" -o "$work/orvel-downstream-pc6" \
    $(pc --cflags --libs Orvel6Backend Orvel6Core Orvel6Widgets) \
    "${rpath_args[@]}"
output=$(run_qt6 "$work/orvel-downstream-pc6" 2>"$work/pkgconfig6.err") || true
cat "$work/pkgconfig6.err" >&2
check "the pkg-config build (Qt 6) counts the sample" test "$output" = "$expected"

step "a data-source plugin of another project, against Orvel6"
if cmake -S "$here/plugin" -B "$work/plugin6" "${prefix_args[@]}" -DORVEL_DOWNSTREAM_QT=6 >"$work/plugin6-build.log" 2>&1 &&
    cmake --build "$work/plugin6" -j "$jobs" >>"$work/plugin6-build.log" 2>&1; then
    ok "it builds"
    output=$(plugindir="$qt6_plugindir" qmldir="$qt6_qmldir" run_pair "$work/plugin6/plugins" "$work/plugin6/orvel-pair-list" 2>"$work/pair6.err") || true
    cat "$work/pair6.err" >&2
    check "a C++ program (Qt 6) lists its two contacts" test "$output" = "$pair_expected"
else
    cat "$work/plugin6-build.log" >&2
    bad "it builds"
fi
plugindir="$libdir/qt5/plugins"
qmldir="$libdir/qt5/qml"

# report: the counts; fails when a check failed.
report() {
    echo "downstream: $passes passed, $failures failed"
    [ "$failures" -eq 0 ]
}
# What the system's package manager installed stays where it is.
if [ -n "$installed" ]; then
    report
    exit
fi

step "the installation moved to another folder"
moved="$work/moved"
mv "$prefix" "$moved"
# A prefix the caller gave is put back however this ends.
trap 'if [ -d "$moved" ] && [ ! -e "$prefix" ]; then mv "$moved" "$prefix"; fi; rm -rf "$work"' EXIT
moved_libdir="$moved/${libdir#"$prefix"/}"
plugindir="$moved_libdir/qt5/plugins"
qmldir="$moved_libdir/qt5/qml"
if output=$(run "$moved/bin/orvel" --db "$work/persondb-moved" persons 2>&1); then
    check "orvel persons still lists the sample's 62 cards" test "$(printf '%s\n' "$output" | grep -c '^vcard://')" = 62
else
    printf '%s\n' "$output" >&2
    bad "orvel persons, moved"
fi
under_qmlscene "$work/plugin/plugins" "qmlscene still loads the QML module and the plugin"
if cmake -S "$here/plugin" -B "$work/plugin-moved" -DCMAKE_PREFIX_PATH="$moved" >"$work/plugin-moved.log" 2>&1 &&
    cmake --build "$work/plugin-moved" -j "$jobs" >>"$work/plugin-moved.log" 2>&1; then
    check "find_package(Orvel) takes the package from its new folder" \
        grep -q "Orvel_DIR:PATH=$moved_libdir/cmake/Orvel" "$work/plugin-moved/CMakeCache.txt"
    output=$(run_pair "$work/plugin-moved/plugins" "$work/plugin-moved/orvel-pair-list" 2>&1) || true
    check "the plugin built against it lists its two contacts" test "$output" = "$pair_expected"
else
    cat "$work/plugin-moved.log" >&2
    bad "the plugin builds against the moved package"
fi
cat >"$work/reasons.cpp" <<'EOF'
#include <Orvel/match.h>

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv); // takes the locale of the environment
    const Orvel::Match match({Orvel::Match::EmailMatch}, QPersistentModelIndex(), QPersistentModelIndex());
    std::printf("%s\n", qPrintable(match.matchReasons().join(QLatin1Char(','))));
    return 0;
}
EOF
# shellcheck disable=SC2046
if c++ -std=c++17 -fPIC "$work/reasons.cpp" -o "$work/reasons" \
    $(PKG_CONFIG_PATH="$moved_libdir/pkgconfig" pkg-config --cflags --libs OrvelCore) \
    -Wl,-rpath,"$moved_libdir" >"$work/reasons.log" 2>&1; then
    ok "pkg-config builds against the moved package"
    check "the moved libraries find their translations" \
        test "$(run env LC_ALL=C.UTF-8 LANGUAGE=de "$work/reasons" 2>&1)" = "E-Mail"
else
    cat "$work/reasons.log" >&2
    bad "pkg-config builds against the moved package"
fi
mv "$moved" "$prefix"

report
