#!/usr/bin/env bash
# The ABI of the installed Orvel libraries against the baseline recorded under abi/qt5 (abi/qt6).
#
#   abi/check.sh check BUILD_DIR      compare each library with its baseline
#   abi/check.sh baseline BUILD_DIR   record the baseline anew
#
# The build is installed into a scratch folder first, so that exactly the installed shared
# libraries are compared, and only the types declared in the installed headers count: what users
# compile against. A library fails when it lost a symbol or changed a type its users see without
# a new soname; additions are reported and pass. A new soname (major version) passes with a
# request to record the baseline anew. Baseline and check need the same build type, with DWARF
# (RelWithDebInfo, the default).
set -euo pipefail

mode=${1:-}
build=${2:-}
if [ "$mode" != check ] && [ "$mode" != baseline ] || [ -z "$build" ]; then
    echo "usage: $0 check|baseline BUILD_DIR" >&2
    exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$build" && pwd)
source=$(cd "$here/.." && pwd)

qt_major() {
    sed -n 's/^ORVEL_QT_MAJOR:[A-Z]*=//p' "$build/CMakeCache.txt"
}

build_type() {
    sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt"
}

# Installs the build into $stage; prints the folder of the installed <Orvel/...> headers.
stage_install() {
    DESTDIR=$stage cmake --install "$build" >/dev/null
    dirname "$(find "$stage" -path '*/Orvel/orvel_version.h' -print -quit)"
}

# The folder of the installed libraries (the one with the pkg-config files).
installed_libdir() {
    dirname "$(find "$stage" -type d -name pkgconfig -print -quit)"
}

# The installed shared libraries: real files (not the links) in the library folder with a soname.
# Plugins and the QML module live elsewhere: nothing links them.
installed_libraries() {
    local lib
    find "$libdir" -maxdepth 1 -type f -name 'lib*.so.*' | sort | while read -r lib; do
        if [ -n "$(soname "$lib")" ]; then
            echo "$lib"
        fi
    done
}

soname() {
    objdump -p "$1" | sed -n 's/^ *SONAME *//p'
}

# libOrvelCore.so.1 -> libOrvelCore
library_name() {
    echo "${1%%.so*}"
}

# The library's ABI as abidw sees it from the exported functions through the public headers.
# The sources' paths are made relative: the baseline names no folder of this machine. (abidiff
# compares meaning, not text: a baseline recorded in another folder may order its types
# otherwise and still compare equal.)
dump_abi() {
    local lib=$1 headers=$2 out=$3
    abidw --headers-dir "$headers" --drop-private-types --exported-interfaces-only \
        --no-corpus-path --no-comp-dir-path --no-show-locs --type-id-style hash \
        --out-file "$out" "$lib"
    sed -i -e "s|path='$build/|path='|" -e "s|path='$source/|path='|" "$out"
}

record_baseline() {
    local headers=$1 lib name
    rm -f "$baseline_dir"/*.abi
    mkdir -p "$baseline_dir"
    while read -r lib; do
        name=$(soname "$lib")
        dump_abi "$lib" "$headers" "$baseline_dir/$name.abi"
        echo "recorded $baseline_dir/$name.abi"
    done < <(installed_libraries)
}

# abidiff's exit code is a bit set: 1 error, 2 usage error, 4 ABI change, 8 incompatible change
# (a symbol removed, a virtual function moved in its vtable). A change of a type that exported
# functions use is bit 4 alone; abidiff filters the harmless ones (an enumerator appended, a
# typedef renamed) out of its report, so a function or variable still listed as changed (a
# return type, the size of a type passed by value) is a break for users too.
breaks_users() {
    local status=$1 report=$2
    if [ $((status & 8)) -ne 0 ]; then
        return 0
    fi
    [ $((status & 4)) -ne 0 ] &&
        grep -Eq '^(Functions|Variables) changes summary: ([1-9][0-9]* Removed|[0-9]+ Removed, [1-9][0-9]* Changed)' "$report"
}

# Compares one library with its baseline; returns 1 when it breaks users.
check_library() {
    local lib=$1 headers=$2 name baseline current report status=0
    name=$(soname "$lib")
    baseline=$baseline_dir/$name.abi
    if [ ! -f "$baseline" ]; then
        if compgen -G "$baseline_dir/$(library_name "$name").so.*.abi" >/dev/null; then
            echo "$name: new soname; record the baseline anew (make abi-baseline)"
        else
            echo "$name: no baseline yet; record it with make abi-baseline"
        fi
        return 0
    fi
    current=$stage/$name.abi
    report=$stage/$name.report
    dump_abi "$lib" "$headers" "$current"
    abidiff "$baseline" "$current" >"$report" 2>&1 || status=$?
    if [ $((status & 3)) -ne 0 ]; then
        cat "$report"
        echo "$name: abidiff could not compare (exit $status)"
        return 1
    fi
    if breaks_users "$status" "$report"; then
        cat "$report"
        echo "$name: INCOMPATIBLE with the baseline, and the soname is unchanged"
        return 1
    fi
    if [ "$status" -ne 0 ]; then
        cat "$report"
        echo "$name: compatible additions"
    else
        echo "$name: unchanged"
    fi
}

# A baseline whose library is no longer installed: its users find nothing to load.
check_removed_libraries() {
    local failed=0 baseline name
    for baseline in "$baseline_dir"/*.abi; do
        [ -e "$baseline" ] || continue
        name=$(basename "$baseline" .abi)
        if ! compgen -G "$libdir/$(library_name "$name").so.*" >/dev/null; then
            echo "$name: in the baseline but no longer installed"
            failed=1
        fi
    done
    return $failed
}

check_all() {
    local headers=$1 lib failed=0
    while read -r lib; do
        check_library "$lib" "$headers" || failed=1
    done < <(installed_libraries)
    check_removed_libraries || failed=1
    if [ $failed -ne 0 ]; then
        echo "ABI check failed for $build (Qt $(qt_major)) against $baseline_dir"
        return 1
    fi
    echo "ABI check passed for $build (Qt $(qt_major))"
}

if [ "$(build_type)" != RelWithDebInfo ]; then
    echo "$build is a $(build_type) build; the ABI baseline is taken from RelWithDebInfo builds" >&2
    exit 2
fi
baseline_dir=$here/qt$(qt_major)
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
headers=$(stage_install)
libdir=$(installed_libdir)
if [ "$mode" = baseline ]; then
    record_baseline "$headers"
else
    check_all "$headers"
fi
