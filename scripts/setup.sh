#!/usr/bin/env bash
# Installs every Debian package that building and testing Pendrillo needs on a
# fresh Debian 12 machine. Quick, and silent, when all is there already.
set -euo pipefail

packages=(
  # native build, unit tests, benchmark
  cmake make g++ googletest libgtest-dev libbenchmark-dev
  # the Windows cross toolchains: i686 for the release, x86-64 for its
  # 64-bit twins (with windres)
  g++-mingw-w64-i686 binutils-mingw-w64-i686 mingw-w64-i686-dev
  g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev
  # running the program: 32-bit Wine, and 64-bit Wine for hosts that run no
  # 32-bit code, on a virtual X display, sound through PulseAudio
  wine wine32:i386 wine64 xvfb pulseaudio pulseaudio-utils
  # looking at it: screenshots (import) and finding a window by its caption
  imagemagick xdotool fonts-wine
  # the end-to-end harness (gdb holds a process in its last step); the
  # benchmarks' pictures (Debian's python3 only)
  python3 python3-matplotlib gdb
  # the release: the zip and the installer
  zip nsis
  # the checks of style and common faults (lint.format, lint.python, make format)
  clang-format pyflakes3
)

say() { printf 'setup: %s\n' "$*"; }

sudo_if_needed() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# One query for all (every make run and make test passes here): each
# installed package by its name and architecture, a native one also by its
# bare name, as the list names it.
native=$(dpkg --print-architecture)
declare -A installed=()
while read -r name arch status; do
  if [ "$status" = "install ok installed" ]; then
    installed["$name:$arch"]=1
    if [ "$arch" = "$native" ] || [ "$arch" = all ]; then installed["$name"]=1; fi
  fi
done < <(dpkg-query -W -f='${Package} ${Architecture} ${Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done

# Silent where all is there: make run's terminal shows make run's own lines.
[ ${#missing[@]} -eq 0 ] && exit 0

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  say "adding the i386 architecture (32-bit Wine needs it, on every host: either Wine can be tried anywhere)"
  sudo_if_needed dpkg --add-architecture i386
fi

say "updating the package lists"
sudo_if_needed apt-get update -q
say "installing: ${missing[*]}"
sudo_if_needed env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
say "done"
