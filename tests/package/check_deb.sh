#!/bin/sh
# check_deb.sh BUILD_DIR DEMO_VOICE [EMULATOR...]
# Builds the Debian package of BUILD_DIR, checks it with lintian (no error;
# no warning either, as none is explained in the README), checks what it
# holds and depends on, unpacks it into a scratch root and renders a file
# with the unpacked program, which must find the unpacked plug-in and give
# the same bytes as the build tree's program. A cross build's programs run
# under its EMULATOR (qemu-aarch64 -L /).
set -eu
build=$1
demo_voice=$2
shift 2
run="$*"  # the emulator's words, none with a space in it; empty for a native build
cmake --build "$build" --target deb >/dev/null
set -- "$build"/wirevoice_*_*.deb
[ $# -eq 1 ] && [ -f "$1" ] || { echo "check_deb.sh: expected one package in $build, found: $*" >&2; exit 1; }
deb=$1
echo "package: $deb"

scratch=$(mktemp -d "$build/deb-check.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# lintian leaves files of its own in the temporary folder: that is ours here.
report=$(TMPDIR=$scratch lintian "$deb" 2>&1) || true
echo "$report"
if echo "$report" | grep -q '^[EW]: '; then
    echo "check_deb.sh: lintian reports errors or warnings" >&2
    exit 1
fi

listing=$(dpkg-deb -c "$deb")
for path in ./usr/bin/wirevoice ./usr/lib/vst/Wirevoice.so ./usr/lib/lv2/wirevoice.lv2/manifest.ttl \
            ./usr/lib/lv2/wirevoice.lv2/wirevoice.ttl ./usr/lib/lv2/wirevoice.lv2/wirevoice.so \
            ./usr/share/man/man1/wirevoice.1.gz ./usr/share/doc/wirevoice/copyright \
            ./usr/share/doc/wirevoice/changelog.gz ./usr/share/wirevoice/pipewire/wirevoice-microphone.conf \
            ./usr/share/wirevoice/pipewire/wirevoice-output.conf; do
    echo "$listing" | grep -q " $path\$" || { echo "check_deb.sh: the package lacks $path" >&2; exit 1; }
done
# The VST 3 bundle, where the build has one.
if [ -d "$build/vst3/Wirevoice.vst3" ]; then
    echo "$listing" | grep -q " ./usr/lib/vst3/Wirevoice.vst3/\$" ||
        { echo "check_deb.sh: the build has a VST 3 bundle, the package lacks /usr/lib/vst3/Wirevoice.vst3/" >&2; exit 1; }
fi
# The CLAP module, where the build has one.
if [ -f "$build/clap/Wirevoice.clap" ]; then
    echo "$listing" | grep -q " ./usr/lib/clap/Wirevoice.clap\$" ||
        { echo "check_deb.sh: the build has a CLAP module, the package lacks /usr/lib/clap/Wirevoice.clap" >&2; exit 1; }
fi
depends=$(dpkg-deb -f "$deb" Depends)
echo "depends: $depends"
for lib in libc6 libsndfile1 libstdc++6; do
    echo "$depends" | grep -q "\\b$lib (" || { echo "check_deb.sh: no dependency on $lib" >&2; exit 1; }
done

dpkg-deb -x "$deb" "$scratch/root"
$run "$demo_voice" "$scratch/voice.wav"
$run "$build/tools/wirevoice" render --quiet "$scratch/voice.wav" "$scratch/from-build.wav"
$run "$scratch/root/usr/bin/wirevoice" render --quiet "$scratch/voice.wav" "$scratch/from-package.wav"
cmp "$scratch/from-build.wav" "$scratch/from-package.wav"
$run "$scratch/root/usr/bin/wirevoice" probe | grep -qx "plug-in: *$scratch/root/usr/bin/../lib/vst/Wirevoice.so" || {
    echo "check_deb.sh: the unpacked program does not load the unpacked plug-in:" >&2
    $run "$scratch/root/usr/bin/wirevoice" probe | head -1 >&2
    exit 1
}
zcat "$scratch/root/usr/share/man/man1/wirevoice.1.gz" | grep -q '^\.SH EXIT STATUS'
grep -q '^License: Expat$' "$scratch/root/usr/share/doc/wirevoice/copyright"
if zcat "$scratch/root/usr/share/man/man1/wirevoice.1.gz" | cat - "$scratch/root/usr/share/doc/wirevoice/copyright" |
    grep '@[A-Z_]*@'; then
    echo "check_deb.sh: a placeholder was left in the manual page or the copyright file" >&2
    exit 1
fi
echo "the unpacked wirevoice renders the same bytes as the build tree's, with the unpacked plug-in"
