#!/usr/bin/env bash
# Installs Orvel into a fresh prefix, checks what landed there, then builds the downstream
# example against it (with CMake and with pkg-config) and runs it on the bundled sample.
#
#   examples/downstream/check.sh [PREFIX]
#
# PREFIX must be empty or missing; without it a temporary folder is used and removed. Nothing
# outside PREFIX and a temporary work folder is written: the programs run with a home of their
# own, so the user's person database is never opened. JOBS sets the build's parallelism.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
sample="$source_dir/examples/addressbook"
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=${1:-$work/prefix}
mkdir -p "$prefix"
prefix=$(cd "$prefix" && pwd)
if [ -n "$(ls -A "$prefix")" ]; then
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

step "building Orvel and installing it into $prefix"
quietly "$work/configure.log" cmake -S "$source_dir" -B "$work/build" -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DORVEL_BUILD_TESTS=OFF -DORVEL_BUILD_EXAMPLES=OFF
quietly "$work/build.log" cmake --build "$work/build" -j "$jobs"
quietly "$work/install.log" cmake --install "$work/build"

config=$(find "$prefix" -name OrvelConfig.cmake -path '*/cmake/Orvel/*' | head -n 1)
if [ -z "$config" ]; then
    echo "check.sh: no OrvelConfig.cmake below $prefix" >&2
    exit 1
fi
libdir=$(cd "$(dirname "$config")/../.." && pwd)
plugindir="$libdir/qt5/plugins"
qmldir="$libdir/qt5/qml"

step "what the installation holds"
for lib in OrvelPlatform OrvelPlatformWidgets OrvelBackend OrvelCore OrvelWidgets; do
    check "lib$lib.so.1.0.0" test -f "$libdir/lib$lib.so.1.0.0"
    check "lib$lib.so -> lib$lib.so.1 -> lib$lib.so.1.0.0" \
        test "$(readlink "$libdir/lib$lib.so")" = "lib$lib.so.1" -a "$(readlink "$libdir/lib$lib.so.1")" = "lib$lib.so.1.0.0"
    check "soname of lib$lib is lib$lib.so.1" \
        sh -c "objdump -p '$libdir/lib$lib.so.1.0.0' | grep -q 'SONAME *lib$lib.so.1\$'"
    check "$lib.pc (version 1.0.0)" \
        test "$(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --modversion "$lib")" = 1.0.0
done
for header in abstractcontact abstracteditablecontact allcontactsmonitor contactmonitor defaultcontactmonitor \
    basepersonsdatasource basepersonsdatasourcev2 abstractpersonaction \
    personmanager global personpluginmanager personsmodel persondata personssortfilterproxymodel \
    match duplicatesfinder matchessolver \
    actions persondetailsview persondetailsdialog abstractfieldwidgetfactory mergedialog mergedelegate \
    personavatardelegate \
    orvelbackend_export orvelcore_export orvelwidgets_export orvelplatform_export orvelplatformwidgets_export; do
    check "include/Orvel/$header.h" test -f "$prefix/include/Orvel/$header.h"
done
check "no private headers installed" test -z "$(find "$prefix/include" -name '*_p.h')"
for file in OrvelConfig.cmake OrvelConfigVersion.cmake OrvelTargets.cmake; do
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

# The programs below run in a home of their own.
mkdir -p "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
run() {
    env -u QT_LOGGING_RULES HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config" \
        XDG_CACHE_HOME="$work/home/cache" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=offscreen \
        QT_PLUGIN_PATH="$plugindir" QML2_IMPORT_PATH="$qmldir" QT_QUICK_BACKEND=software \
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
quietly "$work/downstream-configure.log" cmake -S "$here" -B "$work/downstream" -DCMAKE_PREFIX_PATH="$prefix" \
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
    $(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags --libs OrvelBackend OrvelCore OrvelWidgets) \
    -Wl,-rpath,"$libdir"
output=$(run "$work/orvel-downstream-pc" 2>"$work/pkgconfig.err") || true
cat "$work/pkgconfig.err" >&2
check "the pkg-config build counts the sample" test "$output" = "$expected"

step "the installed QML module"
qmltestrunner=$(qmake -query QT_INSTALL_BINS 2>/dev/null)/qmltestrunner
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

echo "downstream: $passes passed, $failures failed"
if [ "$failures" -gt 0 ]; then
    exit 1
fi
