#!/bin/sh
# cmake --install into a temporary prefix; the installed yafa finds its
# plug-in relative to its prefix, a copy of it finds one next to itself or
# through YAFA_PLUGIN, and it exports the sample. install_test.sh BUILD_DIR
set -eu
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "install test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/prefix" >/dev/null
for f in bin/yafa lib/yafa/yafa.zvp include/yafa/zvp.h share/man/man1/yafa.1.gz \
         share/bash-completion/completions/yafa; do
  [ -f "$work/prefix/$f" ] || fail "$f is not installed"
done
"$build/yafa-sample" "$work/sample.yafa"

# Installed: the plug-in from lib/yafa/ of its prefix.
"$work/prefix/bin/yafa" --version >"$work/version"
grep -q "^plug-in: \$VER: yafa.zvp 1.2 .*($work/prefix/lib/yafa/yafa.zvp)\$" "$work/version" ||
  fail "the installed yafa does not find its plug-in: $(cat "$work/version")"
"$work/prefix/bin/yafa" export "$work/sample.yafa" -o "$work/sample.gif"
"$work/prefix/bin/yafa" info "$work/sample.gif" >/dev/null 2>&1 && fail "a GIF passed for YAFA"
"$work/prefix/bin/yafa" export "$work/sample.yafa" -o "$work/sample.webp"
[ "$(head -c 4 "$work/sample.webp")" = RIFF ] || fail "no WebP written"

# Copied alone: not found, then found through YAFA_PLUGIN, then next to itself.
mkdir "$work/alone"
cp "$work/prefix/bin/yafa" "$work/alone/yafa"
if "$work/alone/yafa" info "$work/sample.yafa" 2>"$work/err"; then fail "a plug-in came from nowhere"; fi
grep -q "cannot find the plug-in $work/alone/yafa.zvp" "$work/err" || fail "$(cat "$work/err")"
YAFA_PLUGIN="$work/prefix/lib/yafa/yafa.zvp" "$work/alone/yafa" info "$work/sample.yafa" >/dev/null
cp "$work/prefix/lib/yafa/yafa.zvp" "$work/alone/"
"$work/alone/yafa" export "$work/sample.yafa" -o "$work/alone/frames"
[ -f "$work/alone/frames/frame_00023.png" ] || fail "no frames written"

# The manual page is well-formed.
if command -v groff >/dev/null; then
  [ -z "$(gzip -dc "$work/prefix/share/man/man1/yafa.1.gz" | groff -man -ww -z 2>&1)" ] ||
    fail "groff warns about yafa.1"
fi
echo "install test: ok"
