#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what lands where; then starts the
# installed program. Usage: instalacion.sh CMAKE BUILD_DIR
set -euo pipefail
cmake=$1
build=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" >/dev/null

fail=0
for f in lib/zelmorin/zelmorin lib/zelmorin/Key.so share/applications/zelmorin.desktop \
         share/man/man1/zelmorin.1; do
  [ -f "$prefix/$f" ] || { echo "missing: $f"; fail=1; }
done
for n in 16 32 48 64 128 256; do
  icon="$prefix/share/icons/hicolor/${n}x${n}/apps/zelmorin.png"
  [ -f "$icon" ] || { echo "missing: icon ${n}x${n}"; fail=1; continue; }
  # Width and height in the PNG header must match the folder.
  size=$(od -An -tu1 -j16 -N8 "$icon" | awk '{print $3*256+$4 "x" $7*256+$8}')
  [ "$size" = "${n}x${n}" ] || { echo "icon ${n}x${n} is $size"; fail=1; }
done
[ -x "$prefix/lib/zelmorin/zelmorin" ] || { echo "program not executable"; fail=1; }
# bin/zelmorin leads to the program whose folder holds Key.so.
[ -L "$prefix/bin/zelmorin" ] || { echo "bin/zelmorin is not a link"; fail=1; }
real=$(readlink -f "$prefix/bin/zelmorin")
[ "$real" = "$(readlink -f "$prefix/lib/zelmorin/zelmorin")" ] || { echo "bin/zelmorin -> $real"; fail=1; }
grep -q '^Exec=zelmorin$' "$prefix/share/applications/zelmorin.desktop" || { echo "desktop Exec"; fail=1; }
grep -q '^Icon=zelmorin$' "$prefix/share/applications/zelmorin.desktop" || { echo "desktop Icon"; fail=1; }
nm -D --defined-only "$prefix/lib/zelmorin/Key.so" | grep -qw KeyboardProc || { echo "no KeyboardProc"; fail=1; }
nm -D --defined-only "$prefix/lib/zelmorin/Key.so" | grep -qw InicializaDLL || { echo "no InicializaDLL"; fail=1; }

# The installed program runs from its own place, by its link, from any folder.
out=$(cd / && env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/zelmorin" --version)
[ "$out" = "Zelmorin 1.0" ] || { echo "--version said: $out"; fail=1; }
(cd / && "$prefix/bin/zelmorin" --help | grep -q -- '--command') || { echo "--help"; fail=1; }
if (cd / && "$prefix/bin/zelmorin" --no-such-option 2>/dev/null); then
  echo "an unknown option was accepted"; fail=1
fi
exit $fail
