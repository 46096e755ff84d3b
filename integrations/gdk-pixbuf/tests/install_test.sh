#!/bin/sh
# cmake --install into a temporary prefix: the installed loader, with the
# libyafa installed beside it, goes into a loaders cache and thumbnails the
# sample. install_test.sh BUILD-DIR LOADERS-DIR QUERY-LOADERS FILES-DIR
set -eu
build=$1 loaders=$2 query=$3 files=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
loader="$work/prefix/$loaders/libpixbufloader-yafa.so"
[ -f "$loader" ] || { echo "no loader in $work/prefix/$loaders" >&2; exit 1; }
"$query" "$loader" >"$work/loaders.cache"
grep -q '"video/x-yafa"' "$work/loaders.cache" || { echo "the installed loader does not load" >&2; exit 1; }
GDK_PIXBUF_MODULE_FILE="$work/loaders.cache" XDG_DATA_HOME="$files/share" XDG_DATA_DIRS="$files/share:/usr/share" \
  gdk-pixbuf-thumbnailer -s 32 "$files/files/sample.yafa" "$work/thumbnail.png"
[ "$(head -c 4 "$work/thumbnail.png" | tail -c 3)" = PNG ] || { echo "no thumbnail" >&2; exit 1; }
