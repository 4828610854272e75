#!/usr/bin/env bash
# Installs the build tree into a temporary prefix and checks the program folder, the link on
# the PATH, the menu entry and that the installed program, started through the link from
# another folder, finds its skins.
#
#   install_test.sh BUILD_DIR [SANITIZERS]
set -euo pipefail
build=$1
sanitize=${2:-}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
program_dir=$prefix/lib/m3q27-config

cmake --install "$build" --prefix "$prefix" >"$work/install.log" || {
  cat "$work/install.log" >&2
  fail "cmake --install failed"
}

# Tests, benchmarks and build tools share bin/ in the build tree; none of them is installed.
executables=$(find "$prefix" -type f -perm -u+x -printf '%P\n' | sort | tr '\n' ' ')
[ "$executables" = "lib/m3q27-config/dtu-sim lib/m3q27-config/m3q27-config " ] ||
  fail "installed executables: $executables"
[ "$(ls -A "$prefix/bin")" = "m3q27-config" ] || fail "bin/ holds: $(ls -A "$prefix/bin")"
[ -L "$prefix/bin/m3q27-config" ] || fail "bin/m3q27-config is not a link"
[ "$(readlink "$prefix/bin/m3q27-config")" = "../lib/m3q27-config/m3q27-config" ] ||
  fail "the link is not relative: $(readlink "$prefix/bin/m3q27-config")"

for folder in M3Q27conifgENRes M3Q27conifgRes; do
  for file in skin.xml Language.ini icon.png; do
    cmp -s "$build/bin/skin/$folder/$file" "$program_dir/skin/$folder/$file" ||
      fail "skin/$folder/$file is missing or differs from the build's"
  done
done
cmp -s "$build/bin/Help.txt" "$program_dir/Help.txt" || fail "Help.txt is missing or differs"
[ -s "$program_dir/dtu-sim-data/m3q27_parameters.tsv" ] || fail "the simulator's data is missing"
[ ! -e "$program_dir/config.ini" ] || fail "a config.ini was installed"

desktop=$prefix/share/applications/m3q27-config.desktop
[ -f "$desktop" ] || fail "no menu entry"
grep -qx "Exec=$prefix/bin/m3q27-config" "$desktop" || fail "Exec: $(grep ^Exec "$desktop")"
grep -qx "Path=$program_dir" "$desktop" || fail "Path: $(grep ^Path "$desktop")"
grep -qx "Icon=m3q27-config" "$desktop" || fail "Icon: $(grep ^Icon "$desktop")"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" || fail "the menu entry does not validate"
fi
[ -s "$prefix/share/icons/hicolor/64x64/apps/m3q27-config.png" ] || fail "no icon"
grep -q "<svg " "$prefix/share/icons/hicolor/scalable/apps/m3q27-config.svg" || fail "no scalable icon"
[ -s "$prefix/share/metainfo/org.example.m3q27_config.metainfo.xml" ] || fail "no AppStream data"
[ -s "$prefix/share/doc/m3q27-config/copyright" ] || fail "no copyright file"
zcat "$prefix/share/doc/m3q27-config/changelog.gz" | head -n1 | grep -q "^m3q27-config (1.4.5) " ||
  fail "the changelog is not this version's"

# Each executable names its version without a display, and its manual page describes every
# option that its --help lists.
for exe in m3q27-config dtu-sim; do
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$program_dir/$exe" --version) || fail "$exe --version failed"
  [ "$out" = "$exe 1.4.5" ] || fail "$exe --version says '$out'"
  page=$prefix/share/man/man1/$exe.1.gz
  [ -s "$page" ] || fail "no manual page for $exe"
  text=$(zcat "$page" | sed 's/\\-/-/g')
  for option in $("$program_dir/$exe" --help | grep -o -- '--[a-z][a-z-]*' | sort -u) --help --version; do
    grep -q -- "$option" <<<"$text" || fail "the manual page of $exe does not describe $option"
  done
done

# The whole program under a sanitizer reports on Qt itself; its layout was checked above.
if [ -n "$sanitize" ]; then
  echo "installed layout checked; the program is not started in a $sanitize build"
  exit 0
fi

# Started through the link from another folder, the program still resolves its own folder
# and draws its skin; a window without it is a plain grey picture of about 5 kB.
mkdir -p "$work/elsewhere" "$work/config"
shot=$work/window.png
# A desktop's screen: the window opens no larger than the screen it is shown on.
echo '{"screens":[{"name":"desktop","x":0,"y":0,"width":1920,"height":1080,"dpr":1}]}' \
  >"$work/screen.json"
(cd "$work/elsewhere" && XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work" \
  QT_QPA_PLATFORM="offscreen:configfile=$work/screen.json" \
  timeout 60 "$prefix/bin/m3q27-config" --screenshot "$shot") ||
  fail "the installed program did not end cleanly"
[ -f "$shot" ] || fail "no screenshot"
read -r -a b < <(od -An -v -tu1 -j16 -N8 "$shot")
size="$(((b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3]))x$(((b[4] << 24) | (b[5] << 16) | (b[6] << 8) | b[7]))"
[ "$size" = "1400x800" ] || fail "the screenshot is $size"
bytes=$(stat -c %s "$shot")
[ "$bytes" -gt 20000 ] || fail "the screenshot is only $bytes bytes: the skin was not found"
# Nothing was written beside the program or in the user's folder by a plain start.
[ ! -e "$program_dir/config.ini" ] && [ -z "$(ls -A "$work/config")" ] ||
  fail "a plain start wrote settings"
echo "installed program folder checked"
