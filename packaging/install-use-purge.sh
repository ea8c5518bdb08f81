#!/usr/bin/env bash
# The Debian packages of DEB_DIR (build-deb, from `make deb`) installed with apt, which brings
# their dependencies from the archive, used (debian/tests/use, as the autopkgtest runs it), then
# purged with everything apt brought with them; then no file of theirs may be left. The machine
# is left as it was found, on failure too. Refuses to start while any of the packages is
# installed: purging it would remove what someone installed on purpose.
#
#   packaging/install-use-purge.sh [DEB_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
deb_dir=${1:-build-deb}
sudo=$([ "$(id -u)" = 0 ] || echo sudo)
export DEBIAN_FRONTEND=noninteractive

shopt -s nullglob
debs=("$deb_dir"/*.deb)
if [ ${#debs[@]} -eq 0 ]; then
    echo "install-use-purge: no packages in $deb_dir (make deb builds them)" >&2
    exit 2
fi
debs=("${debs[@]/#/./}")

work=$(mktemp -d)
installed_packages() {
    dpkg-query -W -f='${db:Status-Abbrev} ${binary:Package}\n' | awk '$1 ~ /^[ih]i/ { print $2 }' | LC_ALL=C sort
}
packages=()
for deb in "${debs[@]}"; do
    packages+=("$(dpkg-deb -f "$deb" Package)")
done
for package in "${packages[@]}"; do
    if dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q ' installed$'; then
        echo "install-use-purge: $package is installed already; purge it first" >&2
        exit 2
    fi
done

# What the use-check needs besides the packages: the autopkgtest's dependencies but "@".
test_depends() {
    sed -n '/^Depends:/,/^[A-Z]/p' debian/tests/control | sed -e 's/^Depends://' -e '/^[A-Z]/d' |
        tr ',' '\n' | sed -e 's/^ *//' -e 's/ *$//' | grep -v -e '^@$' -e '^$'
}

# Paths of the packages' files, and those of them that exist before (shared folders).
for deb in "${debs[@]}"; do
    dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -e 's|^\./|/|' -e 's|/$||' | grep -v '^/*$'
done | LC_ALL=C sort -u >"$work/paths"
while read -r path; do
    if [ -e "$path" ] || [ -L "$path" ]; then echo "$path"; fi
done <"$work/paths" >"$work/existing"
installed_packages >"$work/before"

# Puts the machine back: our packages and whatever came with them purged.
restore() {
    local ours=() brought=()
    for package in "${packages[@]}"; do
        if dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q -v '^unknown ok not-installed$'; then
            ours+=("$package")
        fi
    done
    if [ ${#ours[@]} -gt 0 ]; then
        $sudo apt-get purge -y -q "${ours[@]}" >"$work/purge.log" 2>&1 || { cat "$work/purge.log" >&2; return 1; }
    fi
    mapfile -t brought < <(installed_packages | LC_ALL=C comm -13 "$work/before" -)
    if [ ${#brought[@]} -gt 0 ]; then
        $sudo apt-get purge -y -q "${brought[@]}" >"$work/purge-brought.log" 2>&1 ||
            { cat "$work/purge-brought.log" >&2; return 1; }
    fi
}
finish() {
    local status=$?
    restore || status=1
    rm -rf "$work"
    exit "$status"
}
trap finish EXIT

echo "== installing ${#debs[@]} packages with apt"
mapfile -t extra < <(test_depends)
if ! $sudo apt-get install -y -q --no-install-recommends "${debs[@]}" "${extra[@]}" >"$work/install.log" 2>&1; then
    # The archive's lists may be out of date.
    $sudo apt-get update -q >/dev/null
    $sudo apt-get install -y -q --no-install-recommends "${debs[@]}" "${extra[@]}" >"$work/install.log" 2>&1 ||
        { cat "$work/install.log" >&2; exit 1; }
fi
echo "   $(installed_packages | LC_ALL=C comm -13 "$work/before" - | wc -l) packages new on the machine, with what apt brought"

echo "== using them"
AUTOPKGTEST_TMP="$work/use" bash -c 'mkdir -p "$AUTOPKGTEST_TMP" && debian/tests/use'

echo "== purging them"
restore
LC_ALL=C comm -23 "$work/before" <(installed_packages) >"$work/lost"
if [ -s "$work/lost" ]; then
    echo "install-use-purge: packages gone that were there before: $(tr '\n' ' ' <"$work/lost")" >&2
    exit 1
fi
left=$(while read -r path; do
    if [ -e "$path" ] || [ -L "$path" ]; then echo "$path"; fi
done <"$work/paths" | LC_ALL=C comm -23 - "$work/existing")
if [ -n "$left" ]; then
    echo "install-use-purge: left after the purge:" >&2
    while read -r path; do echo "   $path"; done <<<"$left" >&2
    exit 1
fi
echo "install-use-purge: installed, used and purged; nothing of them is left"
