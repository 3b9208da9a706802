#!/bin/sh
# deb.sh BUILD_DIR APP_ID SCRATCH: cpack builds the .deb from the build tree; its files land where
# a Debian system looks for them, its Depends names the libraries the executable links, and the
# packaged executable runs.
. "$(dirname "$0")/common.sh"
need cpack dpkg-deb dpkg-shlibdeps file gzip
build=$1 id=$2 scratch=$3
fresh_folder "$scratch"

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch" >"$scratch/cpack.log" 2>&1 || {
    cat "$scratch/cpack.log"
    fail "cpack -G DEB failed"
}
set -- "$scratch"/kestrune_*.deb
[ $# -eq 1 ] && [ -f "$1" ] || fail "expected one kestrune_*.deb in $scratch, found: $*"
deb=$1
echo "built $(basename "$deb")"

dpkg-deb -I "$deb"
dpkg-deb -c "$deb" | awk '{ print $NF }' | sed 's|^\./|/|' >"$scratch/contents"
for path in \
    /usr/bin/kestrune \
    "/usr/share/applications/$id.desktop" \
    "/usr/share/mime/packages/$id.xml" \
    "/usr/share/icons/hicolor/scalable/apps/$id.svg" \
    "/usr/share/icons/hicolor/48x48/apps/$id.png" \
    "/usr/share/metainfo/$id.metainfo.xml" \
    /usr/share/man/man1/kestrune.1.gz \
    /usr/share/bash-completion/completions/kestrune \
    /usr/share/zsh/vendor-completions/_kestrune; do
    grep -qx "$path" "$scratch/contents" || fail "$path is not in the package"
done
# Nothing of the build (static libraries, test programs, headers) slips into the package.
unexpected=$(grep -v -e '/$' -e '^/usr/bin/kestrune$' -e '^/usr/share/' "$scratch/contents" || true)
[ -z "$unexpected" ] || fail "unexpected files in the package: $unexpected"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = kestrune ] || fail "Package is '$(field Package)'"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"
depends=$(field Depends)
# Qt Gui is listed only once the executable calls it directly; Qt Widgets depends on it anyway.
for library in libqt5core5a libqt5widgets5 zlib1g libdeflate0 libbz2-1.0 'libssl[0-9.]*'; do
    echo "$depends" | tr ',' '\n' | sed 's/^ *//' | grep -q "^$library\( \|$\)" ||
        fail "Depends lacks $library: $depends"
done

dpkg-deb -x "$deb" "$scratch/root"
gzip -t "$scratch/root/usr/share/man/man1/kestrune.1.gz" || fail "the man page is not valid gzip"
file "$scratch/root/usr/bin/kestrune" | grep -q 'ELF.*stripped' || fail "the executable is not stripped"
help=$(QT_QPA_PLATFORM=offscreen "$scratch/root/usr/bin/kestrune" --help) ||
    fail "the packaged kestrune --help failed"
case "$help" in
*'-s, --source <source>'*) echo "the packaged executable runs" ;;
*) fail "unexpected help text: $help" ;;
esac
