#!/usr/bin/env bash
# Builds what goes into the release a second time, from a copy of the
# source tree in another folder, and checks that it gives the same
# SHA256SUMS as the release in REFERENCE_DIST:
#
#   tests/dist/rebuild_elsewhere.sh SOURCE_DIR REFERENCE_DIST BUILD_TYPE
#
# The copy holds the files git sees in the working tree (tracked ones as they
# are now, and new ones not ignored), so uncommitted changes are in both
# builds alike; both take their date from the same commit. Only the
# generators and the program are built, with the settings the full build
# gives the Windows build.
set -euo pipefail

src=$(cd "${1:?source dir}" && pwd -P)
reference=$(cd "${2:?reference dist dir}" && pwd -P)
build_type=${3:?build type}

say() { printf 'rebuild: %s\n' "$*"; }
fail() { printf 'rebuild: %s\n' "$*" >&2; exit 1; }

git -C "$src" rev-parse --git-dir >/dev/null 2>&1 ||
  fail "$src is not a git checkout: it cannot tell which files make the tree"
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$src" log -1 --format=%ct)}
if [ -n "$(git -C "$src" status --porcelain --untracked-files=normal)" ]; then
  say "the working tree differs from $(git -C "$src" rev-parse --short HEAD): both builds are of the tree as it is now"
fi

elsewhere=$(mktemp -d "${TMPDIR:-/tmp}/pendrillo-elsewhere.XXXXXX")
trap 'rm -rf "$elsewhere"' EXIT
tree=$elsewhere/source-copy
out=$elsewhere/second-build
mkdir "$tree"
(cd "$src" && git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
  tar --null -T - -cf -) | tar -xf - -C "$tree"

say "building in $out"
cmake -S "$tree" -B "$out" -DCMAKE_BUILD_TYPE="$build_type" >"$elsewhere/configure.log"
# One job at a time: this build runs beside the Wine tests, whose timing a
# machine of two cores must not take away from them.
cmake --build "$out" -j 1 --target generated_files >"$elsewhere/build.log"
cmake -S "$tree" -B "$out/windows" -DCMAKE_BUILD_TYPE="$build_type" \
  -DCMAKE_TOOLCHAIN_FILE="$tree/cmake/mingw-i686.cmake" \
  -DPENDRILLO_GENERATED_DIR="$out/generated" >>"$elsewhere/configure.log"
cmake --build "$out/windows" -j 1 --target trellum >>"$elsewhere/build.log"
bash "$tree/packaging/make_dist.sh" "$out" "$out/dist"

cat "$out/dist/SHA256SUMS"
if ! cmp -s "$reference/SHA256SUMS" "$out/dist/SHA256SUMS"; then
  say "SHA256SUMS differ from those in $reference:"
  cat "$reference/SHA256SUMS"
  reference_build=$(dirname "$reference")
  for f in windows/trellum.exe windows/trellum.wav generated/clock.ico; do
    cmp -s "$reference_build/$f" "$out/$f" || say "$f differs"
  done
  exit 1
fi
say "the same SHA256SUMS"
