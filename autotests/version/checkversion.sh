#!/usr/bin/env bash
# Fails when a place that states the release's version disagrees with project() in CMakeLists.txt.
#   checkversion.sh --version X.Y.Z --source DIR --build DIR --package Orvel|Orvel6
#                   --libraries LIB:LIB... --programs PROGRAM:PROGRAM...
set -uo pipefail

version='' source='' build='' package='' libraries='' programs=''
while [ $# -gt 0 ]; do
    case $1 in
        --version) version=$2 ;;
        --source) source=$2 ;;
        --build) build=$2 ;;
        --package) package=$2 ;;
        --libraries) libraries=$2 ;;
        --programs) programs=$2 ;;
        *) echo "unknown argument $1" >&2; exit 2 ;;
    esac
    shift 2
done
IFS=. read -r major minor patch <<<"$version"
here=$(cd "$(dirname "$0")" && pwd)
failures=0

# expect <what> <expected> <actual>
expect() {
    if [ "$2" = "$3" ]; then
        echo "ok   $1: $3"
    else
        echo "FAIL $1: \"$3\", expected \"$2\""
        failures=$((failures + 1))
    fi
}

# libOrvelCore.so.1.0.0, with the soname libOrvelCore.so.1.
check_library() {
    local file=$1 name base
    name=$(basename "$file")
    base=${name%%.so*}
    expect "$base file name" "$base.so.$version" "$name"
    expect "$base soname" "$base.so.$major" "$(readelf -d "$file" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')"
}

# find_package(<package> X.Y) through the version file: its version, and the releases it
# accepts (the same major version, not newer than itself).
check_config_version() {
    local file=$build/${package}ConfigVersion.cmake asked verdict
    if [ ! -f "$file" ]; then
        expect "$package version file" "$file" "missing"
        return
    fi
    for asked in "$major.0:compatible" "$version:compatible" "$major.$((minor + 1)):incompatible" \
            "$((major + 1)).0:incompatible" "$((major - 1)).9:incompatible"; do
        verdict=$(cmake -DVERSION_FILE="$file" -DPACKAGE_FIND_VERSION="${asked%%:*}" -P "$here/configversion.cmake" 2>&1)
        expect "find_package($package ${asked%%:*})" "$version ${asked#*:}" "$verdict"
    done
}

check_pkgconfig() {
    local pc found=0
    for pc in "$build"/pkgconfig/*.pc; do
        [ -f "$pc" ] || continue
        found=1
        expect "$(basename "$pc") Version" "$version" "$(sed -n 's/^Version: *//p' "$pc")"
    done
    [ $found -eq 1 ] || expect "pkg-config files in $build/pkgconfig" "present" "none"
}

header_define() {
    sed -n "s/^#define $1 *//p" "$build/include/Orvel/orvel_version.h" | tr -d '"'
}

check_version_header() {
    expect "ORVEL_VERSION_STRING" "$version" "$(header_define ORVEL_VERSION_STRING)"
    expect "ORVEL_VERSION_MAJOR" "$major" "$(header_define ORVEL_VERSION_MAJOR)"
    expect "ORVEL_VERSION_MINOR" "$minor" "$(header_define ORVEL_VERSION_MINOR)"
    expect "ORVEL_VERSION_PATCH" "$patch" "$(header_define ORVEL_VERSION_PATCH)"
}

check_program() {
    local name
    name=$(basename "$1")
    expect "$name --version" "$name $version" "$("$1" --version 2>&1 | head -n 1)"
}

# The upstream part of the top entry: "orvel (1:1.0.0-2) unstable" is 1.0.0.
check_debian_changelog() {
    local top
    top=$(sed -n '1s/^[a-z0-9.+-]* (\([^)]*\)).*/\1/p' "$source/debian/changelog")
    top=${top#*:}
    expect "debian/changelog top entry" "$version" "${top%-*}"
}

# The newest release section, "## [1.0.0] - 2026-12-24"; a section of unreleased changes above
# it is fine.
check_changelog() {
    expect "CHANGELOG.md newest release" "$version" \
        "$(grep -E '^## \[' "$source/CHANGELOG.md" | grep -v -i '\[unreleased\]' | head -n 1 | sed 's/^## \[\([^]]*\)\].*/\1/')"
}

# AppStream lists releases newest first.
check_metainfo() {
    local file
    for file in "$source"/examples/*/*.metainfo.xml; do
        [ -f "$file" ] || continue
        expect "$(basename "$file") newest release" "$version" \
            "$(grep -o '<release [^>]*version="[^"]*"' "$file" | head -n 1 | sed 's/.*version="\([^"]*\)"/\1/')"
    done
}

IFS=: read -r -a library_files <<<"$libraries"
IFS=: read -r -a program_files <<<"$programs"
for file in "${library_files[@]}"; do
    check_library "$file"
done
check_config_version
check_pkgconfig
check_version_header
for file in "${program_files[@]}"; do
    check_program "$file"
done
check_debian_changelog
check_changelog
check_metainfo

if [ $failures -ne 0 ]; then
    echo "$failures place(s) disagree with the project's version $version"
    exit 1
fi
echo "every place states version $version"
