#!/usr/bin/env bash
# Runs the Makefile's package install (make deps) against stand-ins for dpkg-query and apt-get
# and fails when it asks apt for a package dpkg has in place, leaves out one whose set-up is
# unfinished, or calls apt-get in a way that fails at once on a held dpkg lock.
#   aptinstall.sh SOURCE_DIR
set -uo pipefail

source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
failures=0

# package | abbreviated status | long status | asked for again
cat >"$work/status" <<'TABLE'
installed|ii |install ok installed|no
held|hi |hold ok installed|no
triggers-pending|it |install ok triggers-pending|no
triggers-awaited|iW |install ok triggers-awaited|no
half-configured|iF |install ok half-configured|yes
unpacked|iU |install ok unpacked|yes
half-installed|iH |install ok half-installed|yes
reinstall-required|iHR|install reinstreq half-installed|yes
config-files|rc |deinstall ok config-files|yes
not-installed|un |unknown ok not-installed|yes
TABLE

# Answers like dpkg-query -W -f=FORMAT NAME for the two status fields, from the table; a name
# the table lacks is one dpkg never heard of.
cat >"$work/bin/dpkg-query" <<'STANDIN'
#!/usr/bin/env bash
format='' name=''
for arg in "$@"; do
    case $arg in
        -f=*) format=${arg#-f=} ;;
        -*) ;;
        *) name=$arg ;;
    esac
done
line=$(grep "^$name|" "$STATUS_TABLE") || { echo "dpkg-query: no packages found matching $name" >&2; exit 1; }
IFS='|' read -r _ abbrev long _ <<<"$line"
case $format in
    *db:Status-Abbrev*) printf '%s' "$abbrev" ;;
    *Status*) printf '%s\n' "$long" ;;
esac
STANDIN

cat >"$work/bin/apt-get" <<'STANDIN'
#!/usr/bin/env bash
printf '%s|%s\n' "${DEBIAN_FRONTEND:-}" "$*" >>"$APT_LOG"
STANDIN
chmod +x "$work/bin/dpkg-query" "$work/bin/apt-get"

# expect <what> <expected> <actual>
expect() {
    if [ "$2" = "$3" ]; then
        echo "ok   $1: $3"
    else
        echo "FAIL $1: \"$3\", expected \"$2\""
        failures=$((failures + 1))
    fi
}

packages="$(cut -d'|' -f1 "$work/status" | tr '\n' ' ')never-heard-of"
wanted="$(awk -F'|' '$4 == "yes" { printf "%s ", $1 }' "$work/status")never-heard-of"

unset MAKEFLAGS MFLAGS MAKELEVEL
if ! PATH="$work/bin:$PATH" STATUS_TABLE="$work/status" APT_LOG="$work/apt.log" \
        make -s --no-print-directory -C "$source" deps SUDO= DEB_PACKAGES="$packages" >"$work/out" 2>&1; then
    echo "FAIL make deps:"
    cat "$work/out"
    exit 1
fi

expect "apt-get calls" 2 "$(wc -l <"$work/apt.log" | tr -d ' ')"
expect "first call" "update -q" "$(sed -n 1p "$work/apt.log" | cut -d'|' -f2 | sed 's/^-o DPkg::Lock::Timeout=[0-9]* //')"
expect "packages asked for" "install -y -q --no-install-recommends $wanted" \
    "$(sed -n 2p "$work/apt.log" | cut -d'|' -f2 | sed 's/^-o DPkg::Lock::Timeout=[0-9]* //')"
while IFS='|' read -r frontend arguments; do
    case $arguments in
        "-o DPkg::Lock::Timeout="[1-9]*) expect "waits for the lock: ${arguments%% -q*}" yes yes ;;
        *) expect "waits for the lock: $arguments" yes no ;;
    esac
    expect "noninteractive: ${arguments%% -q*}" noninteractive "$frontend"
done <"$work/apt.log"

exit $((failures > 0))
