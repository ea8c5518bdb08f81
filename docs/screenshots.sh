#!/usr/bin/env bash
# Takes the README's pictures again: the People window, the QML application (also in a dark
# palette) and the duplicates dialog on the bundled sample, rendered offscreen (no display
# needed), each with a person database of its own.
#   docs/screenshots.sh [BUILD_DIR]      (default: build; `make screenshots` runs it)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=docs/images
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
mkdir -m 700 "$work/runtime"
sample=(--source-dir examples/addressbook/personal --source-dir examples/addressbook/work)
shoot() {
    local name=$1
    shift
    rm -f "$work/persondb"
    # The README's pictures are in English, whatever the language of the machine taking them.
    env QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software XDG_RUNTIME_DIR="$work/runtime" \
        XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" LANGUAGE=en \
        "$@" --db "$work/persondb" "${sample[@]}"
    echo "$out/$name"
}
shoot people.png "$build/bin/orvel-people" --select "Lena Vogt" --screenshot "$out/people.png"
shoot people-qml.png "$build/bin/orvel-people-qml" --select "Lena Vogt" --screenshot "$out/people-qml.png"
# The QML application under a dark palette, as a dark desktop theme gives it.
shoot people-qml-dark.png ORVEL_PEOPLE_PALETTE=dark "$build/bin/orvel-people-qml" --select "Lena Vogt" \
    --screenshot "$out/people-qml-dark.png"
shoot merge-dialog.png "$build/bin/orvel-people" --screenshot-duplicates "$out/merge-dialog.png"
