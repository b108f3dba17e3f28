#!/bin/bash
# Sets up, builds and runs the shell on this machine in direct mode with our
# interface: in a desktop window when a display is there, otherwise offscreen,
# where it takes a snapshot and says where the picture went.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$top/tools/setup.sh"
build="$top/build/release"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESK_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"

# The installation tree in a private root beside the build, so nothing
# lands in /opt (panelrelay's scene goes beside the root, into panel/).
export VESK_ROOT="${VESK_ROOT:-$build/root}"
cmake --install "$build" --prefix "$VESK_ROOT" >/dev/null

# Our stand-in of the tablet's e-paper plugin: every refresh the shell asks of
# the panel is written to a log a person can read.
export VESK_EPAPER_LIB="${VESK_EPAPER_LIB:-$VESK_ROOT/lib/libqsgepaper.so}"
export VESK_EPAPER_LOG="${VESK_EPAPER_LOG:-$build/epaper.log}"
: > "$VESK_EPAPER_LOG"
# Our stand-in of the tablet's PDF engine. PDFs put in Documents open with
# VESK_PAGE_ARGS='{"action":"pdf"}' (a list) or '{"action":"pdf","file":"name.pdf"}'.
export VESK_PDFIUM="${VESK_PDFIUM:-$build/lib/libpdfium.so}"
mkdir -p "$VESK_ROOT/data/Documents"
# The stock application's library: a sample store of our generator, read by
# the shell and the mail engine alike (VESK_PAGE_ARGS='{"action":"rmlib"}').
export VESK_XOCHITL_DIR="${VESK_XOCHITL_DIR:-$build/xochitl}"
export VESK_RM_LIBRARY="${VESK_RM_LIBRARY:-$VESK_XOCHITL_DIR}"
"$build/tools/vesk-rm-sample" "$VESK_XOCHITL_DIR"
# This machine's real nmcli would change its networks: the Wi-Fi page
# (VESK_PAGE_ARGS='{"action":"wifi"}') talks to our fake and its answers.
export VESK_NMCLI="${VESK_NMCLI:-$top/testing/fakebin/nmcli}"
export FAKE_NMCLI_DIR="${FAKE_NMCLI_DIR:-$top/testing/fakebin/nmcli-demo}"
# The power page's "Sleep now" must not suspend this machine: the suspend is
# our stand-in, and the wake alarm a file beside the build.
export VESK_SLEEP_CMD="${VESK_SLEEP_CMD:-$top/testing/fakebin/fake-suspend}"
export FAKE_SUSPEND_DIR="${FAKE_SUSPEND_DIR:-$build/suspend}"
export VESK_RTC_ALARM="${VESK_RTC_ALARM:-$build/wakealarm}"
mkdir -p "$FAKE_SUSPEND_DIR"
# E-books (VESK_PAGE_ARGS='{"action":"book"}') are prepared by the stand-in
# of the e-book program, which takes a book holding HTML as it is.
export VESK_EPUB_BIN="${VESK_EPUB_BIN:-$top/shell/core/system/testdata/system-root/bin/vesk-epub}"
# The first screen gets a clean full refresh, as the tablet's pages do.
first_refresh='{"action":"refresh","mode":"Clean"}'
export VESK_PAGE_ARGS="${VESK_PAGE_ARGS:-$first_refresh}"

shell=("$VESK_ROOT/bin/vesk-shell" "$VESK_ROOT/qml/Main.qml")
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software
  export VESK_SNAPSHOT="${VESK_SNAPSHOT:-$build/snapshot.png}"
  "${shell[@]}"
  echo "No display here: the shell ran offscreen; its first screen is in $VESK_SNAPSHOT"
else
  "${shell[@]}" || status=$?
fi
echo "What the shell asked of the panel (e-paper stand-in log, $VESK_EPAPER_LOG):"
cat "$VESK_EPAPER_LOG"
exit "${status:-0}"
