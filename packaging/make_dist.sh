#!/usr/bin/env bash
# Makes the release for Windows users from a finished build, packing the
# very trellum.exe and trellum.wav the build's tests ran:
#
#   packaging/make_dist.sh BUILD_DIR OUT_DIR [twins]
#
# writes OUT_DIR/pendrillo-VERSION-win32.zip, OUT_DIR/pendrillo-VERSION-setup.exe
# and OUT_DIR/SHA256SUMS, VERSION being the one the build wrote into
# generated/version.h from the top-level CMakeLists.txt's project(). Two
# builds of one commit give the same bytes: every packed file carries the
# commit's date (SOURCE_DATE_EPOCH, when set, instead; outside a git checkout
# it must be set), the zip's entries go in a fixed order with fixed
# permissions and no extra fields, and texts get CRLF.
#
# With "twins" it makes the same of the 64-bit twin of the program, with
# NSIS's 64-bit stub: for the tests under 64-bit Wine only, never released.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd -P)
src=$(dirname "$here")
build=$(cd "${1:?usage: make_dist.sh BUILD_DIR OUT_DIR}" && pwd -P)
out=${2:?usage: make_dist.sh BUILD_DIR OUT_DIR [twins]}
programs=windows
nsis_target=()
case ${3:-} in
  "") ;;
  twins) programs=windows64; nsis_target=(-XTarget\ amd64-unicode) ;;
  *) printf 'dist: %s is no kind of release (only "twins" is)\n' "$3" >&2; exit 2 ;;
esac

say() { printf 'dist: %s\n' "$*"; }
fail() { printf 'dist: %s\n' "$*" >&2; exit 1; }

for f in $programs/trellum.exe $programs/trellum.wav generated/clock.ico generated/version.h \
  generated/README.txt; do
  [ -f "$build/$f" ] || fail "$build/$f is missing; build first"
done
version=$(sed -n 's/^#define PENDRILLO_VERSION "\(.*\)"$/\1/p' "$build/generated/version.h")
[ -n "$version" ] || fail "$build/generated/version.h names no PENDRILLO_VERSION"

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  top=$(git -C "$src" rev-parse --show-toplevel 2>/dev/null || true)
  [ -n "$top" ] && [ "$(cd "$top" && pwd -P)" = "$src" ] ||
    fail "$src is not a git checkout: set SOURCE_DATE_EPOCH to the release's date (seconds since 1970)"
  SOURCE_DATE_EPOCH=$(git -C "$src" log -1 --format=%ct)
fi
[[ $SOURCE_DATE_EPOCH =~ ^[0-9]+$ ]] || fail "SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH is not a number of seconds"
export SOURCE_DATE_EPOCH
# Zip stores local times: the same in every time zone only in one.
export TZ=UTC LC_ALL=C

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
folder=pendrillo-$version
mkdir "$stage/$folder"

# Windows users' texts end their lines with CRLF; the sources keep LF.
to_crlf() {
  if grep -q $'\r' "$1"; then fail "$1 already holds CR characters"; fi
  sed 's/$/\r/' "$1" >"$2"
}

cp "$build/$programs/trellum.exe" "$build/$programs/trellum.wav" "$stage/$folder/"
to_crlf "$build/generated/README.txt" "$stage/$folder/README.txt"
to_crlf "$src/LICENSE" "$stage/$folder/LICENSE.txt"
chmod 755 "$stage/$folder"
chmod 644 "$stage/$folder"/*
touch -h -d "@$SOURCE_DATE_EPOCH" "$stage/$folder" "$stage/$folder"/*

mkdir -p "$out"
zip_name=pendrillo-$version-win32.zip
setup_name=pendrillo-$version-setup.exe
rm -f "$out/$zip_name" "$out/$setup_name" "$out/SHA256SUMS"

# Entries named one by one, in this order; -X leaves out the extra fields
# (Unix owners and times).
(cd "$stage" && zip -X -9 -q "$stage/$zip_name" "$folder/" \
  "$folder/trellum.exe" "$folder/trellum.wav" "$folder/README.txt" "$folder/LICENSE.txt")

copyright=$(grep -m1 '^Copyright ' "$src/LICENSE") || fail "$src/LICENSE has no Copyright line"
# makensis reads its arguments in the locale's character set, and the
# checkout's path in them may hold letters outside ASCII.
LC_ALL=C.UTF-8 makensis -NOCONFIG -V2 "${nsis_target[@]}" \
  -DVERSION="$version" -DSTAGE="$stage/$folder" -DICON="$build/generated/clock.ico" \
  -DCOPYRIGHT="$copyright" \
  -DOUTFILE="$stage/$setup_name" "$here/pendrillo.nsi"

mv "$stage/$zip_name" "$stage/$setup_name" "$out/"
(cd "$out" && sha256sum "$zip_name" "$setup_name" >SHA256SUMS)
say "wrote $out: $zip_name, $setup_name, SHA256SUMS (files dated $(date -u -d "@$SOURCE_DATE_EPOCH" '+%F %T') UTC)"
