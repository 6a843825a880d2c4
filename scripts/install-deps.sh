#!/bin/sh
# Installs the Debian packages that the build and the tests need, as listed in
# scripts/packages/*.txt (or only the lists named as arguments). Says what it
# is about to install and shows apt's steps; does nothing when everything is
# there already; needs root (or sudo) otherwise.
set -eu
here=$(dirname "$0")
lists=${*:-$here/packages/*.txt}
wanted=$(cat $lists | sed 's/#.*//' | tr -s ' \t' '\n\n' | sed '/^$/d' | sort -u)
names=$(for list in $lists; do basename "$list" .txt; done | tr '\n' ' ')

missing=
for pkg in $wanted; do
    status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
    case $status in *" installed") ;; *) missing="$missing $pkg" ;; esac
done
if [ -z "$missing" ]; then
    echo "install-deps: the packages of ${names}are installed"
    exit 0
fi

as_root=
[ "$(id -u)" -eq 0 ] || as_root=sudo
count=$(echo $missing | wc -w)
start=$(date +%s)
echo "install-deps: from the lists ${names}$count packages are missing:$missing"
echo "install-deps: apt installs them with what they need (see the README for the time and space it takes)"
for arch in i386 arm64; do
    case $missing in
        *:$arch*)
            if ! dpkg --print-foreign-architectures | grep -qx $arch; then
                echo "install-deps: adding the $arch architecture to dpkg, for its packages:" \
                     "$(echo $missing | tr ' ' '\n' | grep ":$arch\$" | tr '\n' ' ')"
                $as_root dpkg --add-architecture $arch
            fi ;;
    esac
done
export DEBIAN_FRONTEND=noninteractive
echo "install-deps: apt-get update"
$as_root apt-get update -q
echo "install-deps: apt-get install$missing"
# shellcheck disable=SC2086
$as_root apt-get install -y -q --no-install-recommends $missing
echo "install-deps: installed $count packages and what they need in $(($(date +%s) - start)) s"
