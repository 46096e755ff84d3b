#!/bin/sh
# The desktop's files as the desktop reads them:
#   desktop_test.sh SOURCE_DIR YAFA YAFA_SAMPLE WORK_DIR
# the MIME type through update-mime-database into a temporary XDG directory
# and gio, file -m with the magic snippet, the .desktop entry through
# desktop-file-validate, and the .thumbnailer's command line run as a
# thumbnailer runs it. Exits 77 (skipped) when a host's tool is missing.
set -eu
src=$1 yafa=$2 sample=$3 work=$4
for tool in update-mime-database gio file desktop-file-validate; do
  command -v "$tool" >/dev/null || { echo "skipped: no $tool"; exit 77; }
done
rm -rf "$work" && mkdir -p "$work/data/mime/packages"
cd "$work"
fail() { echo "FAIL: $*"; exit 1; }

"$sample" s.yafa
cp s.yafa unnamed
# An IFF file of another type, and text under the YAFA name.
printf 'FORM\000\000\000\020ILBMBMHD\000\000\000\000' > picture.iff
echo 'not an animation' > text.yafa

cp "$src/yafa-mime.xml" data/mime/packages/yafa.xml
update-mime-database data/mime
type_of() {
  XDG_DATA_HOME="$work/data" XDG_DATA_DIRS="$work/data:/usr/share" gio info -a standard::content-type "$1" |
    sed -n 's/^ *standard::content-type: //p'
}
[ "$(type_of s.yafa)" = video/x-yafa ] || fail "s.yafa is $(type_of s.yafa)"
[ "$(type_of unnamed)" = video/x-yafa ] || fail "the header alone gives $(type_of unnamed)"
[ "$(type_of picture.iff)" != video/x-yafa ] || fail "another IFF type is taken for YAFA"

magic=$src/yafa.magic
[ "$(file -b -m "$magic" s.yafa)" = "IFF data, YAFA animation, 160 x 120, depth 5, 24 frames" ] ||
  fail "file says: $(file -b -m "$magic" s.yafa)"
[ "$(file -b --mime-type -m "$magic" unnamed)" = video/x-yafa ] || fail "file --mime-type: $(file -b --mime-type -m "$magic" unnamed)"
case "$(file -b -m "$magic" picture.iff)" in *YAFA*) fail "file takes another IFF type for YAFA" ;; esac

desktop-file-validate "$src/yafa.desktop"
grep -qx 'MimeType=video/x-yafa;' "$src/yafa.desktop" || fail "the .desktop entry does not name the type"

# The thumbnailer's Exec line with %s, %i and %o filled in, yafa on PATH.
exec_line=$(sed -n 's/^Exec=//p' "$src/yafa.thumbnailer")
grep -qx 'MimeType=video/x-yafa;' "$src/yafa.thumbnailer" || fail "the .thumbnailer does not name the type"
mkdir -p bin && ln -sf "$yafa" bin/yafa
run_thumbnailer() {
  cmd=$(printf '%s' "$exec_line" | sed "s|%s|$1|; s|%i|$2|; s|%o|$3|")
  PATH="$work/bin:$PATH" sh -c "$cmd"
}
run_thumbnailer 128 s.yafa thumb.png
[ "$(file -b thumb.png | cut -d, -f1-2)" = "PNG image data, 128 x 96" ] || fail "thumbnail: $(file -b thumb.png)"
if run_thumbnailer 128 text.yafa bad.png 2>err.txt; then fail "a thumbnail of text"; fi
[ ! -e bad.png ] || fail "a failed thumbnail leaves a file"
grep -q 'not an IFF file' err.txt || fail "thumbnail of text says: $(cat err.txt)"
echo "desktop files: all checks passed"
