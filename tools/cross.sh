#!/bin/bash
# Builds every program and library for the tablet (aarch64) in build/aarch64
# and runs the tests under qemu-aarch64; with --package it lays out the
# installation tree instead and packs it into build/aarch64/vellora-aarch64.tar.gz.
# Sets up what is missing first: Debian's arm64 architecture, the cross tools
# and the :arm64 builds of the libraries in tools/packages.txt.
# Extra arguments go to ctest; VESK_JOBS limits the parallel jobs.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$top/build/aarch64"
sysroot="$top/build/aarch64-sysroot"
jobs="${VESK_JOBS:-$(nproc)}"
package=0
if [ "${1:-}" = "--package" ]; then
  package=1
  shift
fi

# Qt's code generators and the host tools come from the native set-up.
bash "$top/tools/setup.sh"

as_root() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "The aarch64 build needs changes to this machine's packages; run as root:" >&2
    echo "  $*" >&2
    exit 1
  fi
  DEBIAN_FRONTEND=noninteractive "$@"
}
# installed name[:arch]: the package is installed for that architecture
# (this machine's when none is named) or for all.
installed() {
  local name=${1%%:*} arch
  arch=$(dpkg --print-architecture)
  [ "$name" = "$1" ] || arch=${1#*:}
  dpkg-query -W -f='${Architecture} ${Status}\n' "$name" 2>/dev/null |
    grep -E "^($arch|all) install ok installed$" >/dev/null
}
apt_install() {
  as_root apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout=600 "$@"
}

if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  as_root dpkg --add-architecture arm64
  as_root apt-get update -q
fi

mapfile -t extra < <(grep -v -E '^\s*(#|$)' "$top/tools/packages-arm64.txt")
host=() targets=()
for entry in "${extra[@]}"; do
  case "$entry" in
    *:arm64) targets+=("${entry%:arm64}") ;;
    *) host+=("$entry") ;;
  esac
done
while read -r pkg; do
  targets+=("$pkg")
done < <(grep -v -E '^\s*(#|$)' "$top/tools/packages.txt" | grep -E -- '-dev$|^qml6-module-|^qt6-.*-plugins$')

# Host tools, some of them from a named release (name/release).
for entry in "${host[@]}"; do
  pkg=${entry%%/*}
  if [ "$pkg" = "$entry" ]; then
    installed "$pkg" || apt_install "$pkg"
    continue
  fi
  release=${entry#*/}
  if ! grep -rqsw -e "^Suites:.*$release" -e "^deb .* $release" /etc/apt/sources.list /etc/apt/sources.list.d; then
    printf 'Types: deb\nURIs: http://deb.debian.org/debian\nSuites: %s\nComponents: main\nSigned-By: %s\n' \
      "$release" /usr/share/keyrings/debian-archive-keyring.gpg |
      as_root tee "/etc/apt/sources.list.d/vesk-$release.sources" >/dev/null
    as_root apt-get update -q
  fi
  wanted=$(apt-cache madison "$pkg" | awk -F' *[|] *' -v r=" $release/" 'index($3, r) { print $2; exit }')
  if [ -z "$wanted" ]; then
    echo "Debian's $release has no $pkg." >&2
    exit 1
  fi
  [ "$(dpkg-query -W -f='${Version}' "$pkg" 2>/dev/null || true)" = "$wanted" ] || apt_install "$pkg/$release"
done

# aarch64 packages: installed beside the amd64 ones where Debian allows it
# (Multi-Arch: same); the others are unpacked into the sysroot folder, from
# which the emulated tests load them, with their libraries installed.
# Packages of architecture all serve both as installed.
pending=()
for pkg in "${targets[@]}"; do
  installed "$pkg:arm64" || installed "$pkg:all" || [ -e "$sysroot/.unpacked/$pkg" ] || pending+=("$pkg")
done
beside=() unpack=()
declare -A version
if [ ${#pending[@]} -gt 0 ]; then
  # One look-up for all: apt-cache reads its whole cache on every call.
  while read -r pkg multiarch ver; do
    version[$pkg]=$ver
    if [ "$multiarch" = same ]; then beside+=("$pkg:arm64"); else unpack+=("$pkg"); fi
  done < <(apt-cache show --no-all-versions "${pending[@]/%/:arm64}" 2>/dev/null | awk '
    /^Package:/ { p = $2 } /^Multi-Arch:/ { m = $2 } /^Version:/ { v = $2 }
    /^$/ { if (p) print p, (m ? m : "no"), v; p = m = v = "" }
    END { if (p) print p, (m ? m : "no"), v }')
  for pkg in "${pending[@]}"; do
    if [ -z "${version[$pkg]:-}" ]; then
      echo "Debian has no arm64 build of $pkg." >&2
      exit 1
    fi
  done
fi
if [ ${#unpack[@]} -gt 0 ]; then
  while read -r dep; do
    installed "$dep" || beside+=("$dep")
  done < <(apt-cache depends --no-recommends --no-suggests --no-conflicts --no-breaks --no-replaces \
             --no-enhances "${unpack[@]/%/:arm64}" | awk '$1 == "Depends:" && $2 !~ /^</ { print $2 }' | sort -u)
fi
[ ${#beside[@]} -eq 0 ] || apt_install "${beside[@]}"
for pkg in "${unpack[@]}"; do
  download=$(mktemp -d)
  (cd "$download" && apt-get download -q "$pkg:arm64=${version[$pkg]}")
  dpkg-deb -x "$download"/*.deb "$sysroot"
  rm -rf "$download"
  mkdir -p "$sysroot/.unpacked"
  echo "${version[$pkg]}" > "$sysroot/.unpacked/$pkg"
done

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$top/cmake/aarch64.cmake" -DVESK_AARCH64_SYSROOT="$sysroot" >/dev/null
cmake --build "$build" -j "$jobs"

if [ $package -eq 0 ]; then
  # Tests that run one of our programs cannot run under user-mode emulation.
  (cd "$build" && ctest --output-on-failure -j "$jobs" -LE native-only "$@")
  exit 0
fi

# The archive holds the installation root vesk/ and panelrelay's scene in
# panel/, to be unpacked in /opt on the tablet.
stage="$build/package"
rm -rf "$stage"
cmake --install "$build" --prefix "$stage/vesk" --strip >/dev/null
tarball="$build/vellora-aarch64.tar.gz"
tar --sort=name --owner=0 --group=0 --numeric-owner -C "$stage" -czf "$tarball" vesk panel
echo "Installation tree: $stage"
echo "Package: $tarball ($(du -h "$tarball" | cut -f1)); unpack it in /opt on the tablet"
