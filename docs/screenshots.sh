#!/usr/bin/env bash
# Takes the README's screenshots again: both applications on the bundled sample, in a virtual
# X server (Debian's xvfb), with a person database of their own.
#   docs/screenshots.sh [BUILD_DIR]      (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/runtime"
sample=examples/addressbook
for app in people people-qml; do
    XDG_RUNTIME_DIR="$work/runtime" xvfb-run -a -s "-screen 0 1280x800x24" \
        "$build/bin/orvel-$app" --db "$work/persondb" --source-dir "$sample/personal" --source-dir "$sample/work" \
        --select "Lena Vogt" --screenshot "docs/$app.png"
    echo "docs/$app.png"
done
