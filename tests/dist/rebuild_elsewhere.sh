#!/usr/bin/env bash
# Builds what goes into the release a second time, from a copy of the
# source tree in another folder, and checks that it gives the same
# SHA256SUMS as the release in REFERENCE_DIST, which make_dist.sh made from
# the build REFERENCE_BUILD; where they differ, it names the packed files
# that differ between the two builds:
#
#   tests/dist/rebuild_elsewhere.sh SOURCE_DIR REFERENCE_BUILD REFERENCE_DIST BUILD_TYPE
#
# The copy holds the files git sees in the working tree, so uncommitted
# changes are in both builds alike; both take their date from the same
# commit (release_elsewhere.sh says how the copy is built).
set -euo pipefail

src=$(cd "${1:?source dir}" && pwd -P)
reference_build=$(cd "${2:?reference build dir}" && pwd -P)
reference=$(cd "${3:?reference dist dir}" && pwd -P)
build_type=${4:?build type}

say() { printf 'rebuild: %s\n' "$*"; }

if [ -n "$(git -C "$src" status --porcelain --untracked-files=normal)" ]; then
  say "the working tree differs from $(git -C "$src" rev-parse --short HEAD): both builds are of the tree as it is now"
fi

# Named in 8.3 form, for the reason wineworld/temporary.py gives.
elsewhere=$(mktemp -d "${TMPDIR:-/tmp}/XXXXXXXX.elw")
trap 'rm -rf "$elsewhere"' EXIT
bash "$(dirname "$0")/release_elsewhere.sh" "$src" "$elsewhere" "$build_type"
out=$elsewhere/build

cat "$out/dist/SHA256SUMS"
if ! cmp -s "$reference/SHA256SUMS" "$out/dist/SHA256SUMS"; then
  say "SHA256SUMS differ from those in $reference:"
  cat "$reference/SHA256SUMS"
  for f in windows/trellum.exe windows/trellum.wav generated/clock.ico generated/README.txt; do
    cmp -s "$reference_build/$f" "$out/$f" || say "$f differs"
  done
  exit 1
fi
say "the same SHA256SUMS"
