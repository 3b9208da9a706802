#!/bin/sh
# files-agree.sh PACKAGING_DIR APP_ID VERSION: the desktop entry, MIME package, icons and metainfo
# name one another consistently, so that desktops tie them together, and the metainfo's newest
# release is the project's version.
. "$(dirname "$0")/common.sh"
need file
dir=$1 id=$2 version=$3
desktop=$dir/$id.desktop metainfo=$dir/$id.metainfo.xml mime=$dir/$id.xml

key() { sed -n "s/^$1=//p" "$desktop"; }
[ "$(key Exec)" = 'kestrune %f' ] || fail "Exec is '$(key Exec)'"
[ "$(key Icon)" = "$id" ] || fail "Icon is '$(key Icon)', not $id"

type=$(sed -n 's/.*<mime-type type="\([^"]*\)".*/\1/p' "$mime")
[ "$type" = application/x-wpress ] || fail "the MIME package defines '$type'"
grep -q '<glob pattern="\*\.wpress"/>' "$mime" || fail "the MIME package has no *.wpress glob"
case ";$(key MimeType)" in
*";$type;"*) ;;
*) fail "the desktop entry's MimeType '$(key MimeType)' lacks $type" ;;
esac
grep -q "<mediatype>$type</mediatype>" "$metainfo" || fail "the metainfo provides no $type"

grep -q "<id>$id</id>" "$metainfo" || fail "the metainfo id is not $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
    fail "the metainfo does not launch $id.desktop"
newest=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$metainfo" | head -n 1)
[ "$newest" = "$version" ] || fail "the newest metainfo release is '$newest', the project is $version"

file "$dir/$id.png" | grep -q 'PNG image data, 48 x 48' || fail "$id.png is not a 48x48 PNG"
file "$dir/$id.svg" | grep -q 'SVG' || fail "$id.svg is not an SVG image"
echo "desktop entry, MIME package, metainfo and icons agree on $id and $type"
