#!/bin/sh
# ImageMagick with the YAFA delegate files, as a user runs it:
#   imagemagick_test.sh SOURCE_DIR YAFA YAFA_WEB_FIXTURES WORK_DIR
# identify tells every frame and its delay, convert gives every frame's
# pixels as yafa.zvp decodes them, and files that are not YAFA, or not
# whole, fail as ImageMagick's own reads fail. Exits 77 (skipped) without
# ImageMagick.
set -eu
src=$1 yafa=$2 fixtures=$3 work=$4
for tool in identify convert cmp; do
  command -v "$tool" >/dev/null || { echo "skipped: no $tool"; exit 77; }
done
rm -rf "$work" && mkdir -p "$work/bin"
cd "$work"
fail() { echo "FAIL: $*"; exit 1; }
ln -s "$yafa" bin/yafa
export PATH="$work/bin:$PATH" MAGICK_CONFIGURE_PATH="$src"

"$fixtures" write .
kinds="delta-mixed delta-chunky-words delta-longs-no-full ham6-frame-palettes ham8-frame-palettes chunky15 chunky24
  planar-frame-palettes odd-size corpus-ham6_320x256_delta corpus-rgb24_320x200_s404"
for kind in $kinds; do
  "$fixtures" dump "$kind.yafa"
  # Frame count and delays (identify's are in hundredths of a second).
  frames=$(tr -d '\n' < "$kind.yafa.ok" | wc -c)
  delays=$("$yafa" info --json "$kind.yafa" | grep -o '"delays":\[[^]]*\]' | tr -dc '0-9,' | tr ',' ' ')
  ticks=$(identify -format '%T ' "$kind.yafa")
  [ "$(echo $ticks | wc -w)" -eq "$frames" ] || fail "$kind: identify tells $(echo $ticks | wc -w) frames of $frames"
  set -- $ticks
  for ms in $delays; do
    [ $(( $1 * 10 - ms )) -le 10 ] && [ $(( ms - $1 * 10 )) -lt 10 ] || fail "$kind: a delay of $ms ms reads as $1 ticks"
    shift
  done
  # Every frame whole (the WebP's frames are laid over the ones before).
  convert "$kind.yafa" -coalesce -depth 8 rgba:"$kind.im.rgba"
  cmp -s "$kind.im.rgba" "$kind.yafa.rgba" || fail "$kind: convert's frames differ from the plug-in's"
done

# Found by its header too, without the name.
cp delta-mixed.yafa unnamed
[ "$(identify -format '%n ' unnamed | cut -d' ' -f1)" = 5 ] || fail "unnamed: $(identify unnamed 2>&1)"

# Text under the YAFA name, and a header cut short, fail as a read fails.
for bad in refused-text refused-no-body refused-mode5; do
  if identify "$bad.yafa" >out.txt 2>err.txt; then fail "$bad is identified: $(cat out.txt)"; fi
  grep -q '^yafa: ' err.txt || fail "$bad: no word from yafa in: $(cat err.txt)"
done
# A damaged frame: the frames before it, and a warning naming the rest.
identify -format '%n\n' damaged-frame.yafa >out.txt 2>err.txt || fail "damaged-frame: $(cat err.txt)"
grep -q 'could not be decoded' err.txt || fail "damaged-frame: no warning in: $(cat err.txt)"
echo "ImageMagick: all checks passed"
