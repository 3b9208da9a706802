#!/bin/sh
# mime-type.sh MIME_XML SCRATCH: after update-mime-database, a file named x.wpress has the type
# application/x-wpress. The lookup sees only the scratch database, so that a copy installed on this
# machine cannot make the test pass.
. "$(dirname "$0")/common.sh"
need update-mime-database xdg-mime mimetype
scratch=$2
fresh_folder "$scratch"
mkdir -p "$scratch/data/mime/packages" "$scratch/home"
printf 'not a real archive\n' >"$scratch/x.wpress"

export XDG_DATA_DIRS="$scratch/data" XDG_DATA_HOME="$scratch/home"
# xdg-mime asks the desktop's own tool when it recognises a desktop; the generic path reads the
# shared-mime-info database through mimetype.
query() {
    env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u KDE_FULL_SESSION -u GNOME_DESKTOP_SESSION_ID \
        xdg-mime query filetype "$scratch/x.wpress"
}

update-mime-database "$scratch/data/mime"
before=$(query) || fail "xdg-mime failed on an empty database"
[ "$before" != application/x-wpress ] || fail "x.wpress is application/x-wpress without our definition"

cp "$1" "$scratch/data/mime/packages/"
update-mime-database "$scratch/data/mime"
grep -q '^application/x-wpress:\*\.wpress$' "$scratch/data/mime/globs" ||
    fail "update-mime-database wrote no *.wpress glob"
after=$(query) || fail "xdg-mime failed"
[ "$after" = application/x-wpress ] || fail "x.wpress is '$after', not application/x-wpress"
echo "x.wpress is $after (was $before)"
