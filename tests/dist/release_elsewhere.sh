#!/usr/bin/env bash
# Makes the release from a copy of the source tree in another folder:
#
#   tests/dist/release_elsewhere.sh SOURCE_DIR WORK_DIR BUILD_TYPE [VERSION]
#
# copies into WORK_DIR/source-copy the files git sees in the working tree
# (tracked ones as they are now, and new ones not ignored), builds there in
# WORK_DIR/build only the generators and the program, with the settings the
# full build gives the Windows build, and makes the release into
# WORK_DIR/build/dist, dated to SOURCE_DIR's commit (SOURCE_DATE_EPOCH, when
# set, instead). VERSION, when given, takes the place of the version that the
# copy's project() states.
set -euo pipefail

src=$(cd "${1:?source dir}" && pwd -P)
work=$(cd "${2:?work dir}" && pwd -P)
build_type=${3:?build type}
version=${4:-}

say() { printf 'elsewhere: %s\n' "$*"; }
fail() { printf 'elsewhere: %s\n' "$*" >&2; exit 1; }

git -C "$src" rev-parse --git-dir >/dev/null 2>&1 ||
  fail "$src is not a git checkout: it cannot tell which files make the tree"
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$src" log -1 --format=%ct)}

tree=$work/source-copy
out=$work/build
mkdir "$tree"
(cd "$src" && git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
  tar --null -T - -cf -) | tar -xf - -C "$tree"

if [ -n "$version" ]; then
  sed -i -E "s/^(project\(pendrillo VERSION )[^ )]+/\1$version/" "$tree/CMakeLists.txt"
  grep -q "^project(pendrillo VERSION $version " "$tree/CMakeLists.txt" ||
    fail "the copy's CMakeLists.txt has no project(pendrillo VERSION ...) to give $version"
fi

say "building in $out"
# At a lower priority, too: the suite makes its Wine templates meanwhile,
# and every Wine test waits for them.
renice -n 10 -p $$ >/dev/null
cmake -S "$tree" -B "$out" -DCMAKE_BUILD_TYPE="$build_type" >"$work/configure.log"
# One job at a time: this build runs beside the Wine tests, whose timing a
# machine of two cores must not take away from them.
cmake --build "$out" -j 1 --target generated_files >"$work/build.log"
cmake -S "$tree" -B "$out/windows" -DCMAKE_BUILD_TYPE="$build_type" \
  -DCMAKE_TOOLCHAIN_FILE="$tree/cmake/mingw-i686.cmake" \
  -DPENDRILLO_GENERATED_DIR="$out/generated" >>"$work/configure.log"
cmake --build "$out/windows" -j 1 --target trellum >>"$work/build.log"
bash "$tree/packaging/make_dist.sh" "$out" "$out/dist"
