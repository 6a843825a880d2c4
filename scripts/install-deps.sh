#!/bin/sh
# Installs the Debian packages that the build and the tests need, as listed in
# scripts/packages/*.txt (or only the lists named as arguments). Does nothing
# when everything is there already; needs root (or sudo) otherwise.
set -eu
here=$(dirname "$0")
lists=${*:-$here/packages/*.txt}
wanted=$(cat $lists | sed 's/#.*//' | tr -s ' \t' '\n\n' | sed '/^$/d' | sort -u)

missing=
for pkg in $wanted; do
    status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
    case $status in *" installed") ;; *) missing="$missing $pkg" ;; esac
done
[ -z "$missing" ] && exit 0

as_root=
[ "$(id -u)" -eq 0 ] || as_root=sudo
echo "install-deps: installing$missing" >&2
case $missing in
    *:i386*)
        dpkg --print-foreign-architectures | grep -qx i386 || $as_root dpkg --add-architecture i386 ;;
esac
export DEBIAN_FRONTEND=noninteractive
$as_root apt-get update -qq
# shellcheck disable=SC2086
$as_root apt-get install -y -qq --no-install-recommends $missing >/dev/null
