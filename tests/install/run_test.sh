#!/usr/bin/env bash
# `make run` (scripts/run) starts the program in its program folder, with the simulator on a
# pseudo-terminal: a picture asked for by a relative name lands in the program folder.
#
#   run_test.sh SOURCE_DIR BUILD_DIR [SANITIZERS]
set -euo pipefail
source_dir=$1
build=$(cd "$2" && pwd)
sanitize=${3:-}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

if [ -n "$sanitize" ]; then
  echo "the program is not started in a $sanitize build"
  exit 0
fi
work=$(mktemp -d)
shot="run-test-$$.png"
trap 'rm -rf "$work"; rm -f "$build/bin/$shot"' EXIT
mkdir -p "$work/config"
(cd "$work" && XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work" \
  timeout 60 bash "$source_dir/scripts/run" "$build" "" --screenshot "$shot" >"$work/out" 2>&1) ||
  fail "scripts/run did not end cleanly: $(cat "$work/out")"
grep -q "^terminal simulator on /dev/pts/" "$work/out" || fail "no simulator: $(cat "$work/out")"
[ -s "$build/bin/$shot" ] || fail "the program did not run in $build/bin"
[ ! -e "$work/$shot" ] || fail "the program ran in the folder scripts/run was started from"
echo "scripts/run starts the program in its program folder"
