#!/bin/sh
# metainfo.sh METAINFO_FILE: the AppStream metainfo validates offline, warnings included.
. "$(dirname "$0")/common.sh"
need appstreamcli
appstreamcli validate --no-net --explain "$1" || fail "appstreamcli validate rejects $1"
