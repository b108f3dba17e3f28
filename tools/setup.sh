#!/bin/bash
# Installs the Debian packages listed in tools/packages.txt that are missing.
# Safe to run again: it installs nothing when everything is there.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
mapfile -t wanted < <(grep -v -E '^\s*(#|$)' "$here/packages.txt")
missing=()
for pkg in "${wanted[@]}"; do
  # Only this machine's own build counts (the aarch64 build adds :arm64 ones).
  dpkg-query -W -f='${Architecture} ${Status}\n' "$pkg" 2>/dev/null |
    grep -E "^($(dpkg --print-architecture)|all) install ok installed$" >/dev/null || missing+=("$pkg")
done
install_missing() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "These Debian packages are missing; install them as root:" >&2
    echo "  apt-get install ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # Packages with a service (dovecot, which the tests run as instances of
  # their own) must not start it: a policy that refuses every start, for the
  # length of the installation, unless the machine has a policy already.
  policy=/usr/sbin/policy-rc.d
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' > "$policy"
    chmod 755 "$policy"
    trap 'rm -f "$policy"' EXIT
  fi
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
}
[ ${#missing[@]} -eq 0 ] || install_missing

# The browser tests drive Debian's chromium through playwright-core, from
# the npm registry at the version the lock file names.
browser="$here/../testing/browser"
if ! cmp -s "$browser/package-lock.json" "$browser/node_modules/.vesk-lock"; then
  command -v npm >/dev/null || { echo "npm is missing: install Node.js with npm." >&2; exit 1; }
  npm ci --prefix "$browser" --no-audit --no-fund --loglevel=error
  cp "$browser/package-lock.json" "$browser/node_modules/.vesk-lock"
fi
