#!/usr/bin/env bash
# Makes an update image as releases ship it: a squashfs file system holding the application
# bundle, deep-signed with the identity, and the image itself signed (codesign appends the
# signature after the file system). The bundle given is copied, never changed.
#   make-update-image.sh <codesign> <identity.pem> <bundle.app> <image>
set -euo pipefail
if [ "$#" -ne 4 ]; then
    echo "usage: make-update-image.sh <codesign> <identity.pem> <bundle.app> <image>" >&2
    exit 64
fi
codesign=$1 identity=$2 bundle=${3%/} image=$4
if [ ! -f "$identity" ]; then
    echo "make-update-image: no signing identity at '$identity' (set VELMORA_UPDATE_SIGNING_IDENTITY)" >&2
    exit 1
fi
if [ -L "$bundle" ] || [ ! -d "$bundle/Contents" ] || [ "${bundle%.app}" = "$bundle" ]; then
    echo "make-update-image: '$bundle' is not an application bundle" >&2
    exit 1
fi
stage=$(mktemp -d)
trap 'rm -rf -- "$stage"' EXIT
name=$(basename -- "$bundle")
cp -a -- "$bundle" "$stage/$name"
"$codesign" --sign "$identity" --force --deep -- "$stage/$name"
rm -f -- "$image"
# gzip at its strongest for what users download; tests ask for a quicker level of the same
# compressor (VELMORA_IMAGE_GZIP_LEVEL), which no reader of the image can tell apart.
level="${VELMORA_IMAGE_GZIP_LEVEL:-9}"
case "$level" in
    [1-9]) ;;
    *) echo "make-update-image: VELMORA_IMAGE_GZIP_LEVEL must be 1 to 9, not '$level'" >&2; exit 64 ;;
esac
# Owned by root inside the image: the builder's own user id means nothing on the user's Mac.
mksquashfs "$stage" "$image" -noappend -all-root -quiet -no-progress -comp gzip -Xcompression-level "$level" >/dev/null
"$codesign" --sign "$identity" -- "$image"
