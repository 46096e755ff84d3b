#!/bin/sh
# The gdk-pixbuf tests' files: the fixtures of every frame kind, the sample,
# a loaders cache in the build tree that names the loader as built, and a
# MIME database that knows the YAFA type (gdk-pixbuf finds a file's loader
# by the type that GLib sees in its bytes).
# prepare.sh FIXTURE-WRITER SAMPLE-WRITER QUERY-LOADERS LOADER MIME-XML DIR
set -eu
fixtures=$1 sample=$2 query=$3 loader=$4 mime=$5 dir=$6
rm -rf "$dir"
mkdir -p "$dir/files"
"$fixtures" write "$dir/files"
"$sample" "$dir/files/sample.yafa" >/dev/null
"$query" "$loader" >"$dir/loaders.cache"
grep -q '"video/x-yafa"' "$dir/loaders.cache" || { echo "the loader is not in $dir/loaders.cache" >&2; exit 1; }
mkdir -p "$dir/share/mime/packages"
cp "$mime" "$dir/share/mime/packages/"
update-mime-database "$dir/share/mime"
