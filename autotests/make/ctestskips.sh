#!/usr/bin/env bash
# Fails when ctest reports a QtTest program registered with orvel_add_test otherwise than by what
# ran in it: skipped when nothing did, passed when a row passed, failed when one failed.
#   ctestskips.sh BUILD_SUBDIR FIXTURE_TEST
# Runs the fixture test from BUILD_SUBDIR's CTestTestfile.cmake, with its registered properties,
# in a folder of its own so that the suite's own logs are left alone.
set -uo pipefail

tests=$1
fixture=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'include("%s/CTestTestfile.cmake")\n' "$tests" >"$work/CTestTestfile.cmake"
failures=0

# mode | what ctest must say
while IFS='|' read -r mode expected; do
    (cd "$work" && ORVEL_SKIP_FIXTURE=$mode ctest -R "^$fixture\$" >"$work/out" 2>&1)
    actual=$(grep -o -E '(Passed|\*\*\*Skipped|\*\*\*Failed)' "$work/out" | head -n 1 | tr -d '*')
    if [ "$actual" = "$expected" ]; then
        echo "ok   ${mode:-every row passes}: $actual"
    else
        echo "FAIL ${mode:-every row passes}: \"$actual\", expected \"$expected\""
        cat "$work/out"
        failures=$((failures + 1))
    fi
done <<'TABLE'
|Passed
some|Passed
fail|Failed
init|Skipped
rows|Skipped
TABLE

exit $((failures > 0))
