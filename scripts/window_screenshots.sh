#!/usr/bin/env bash
# Pictures of the whole screen with Trevana's window on it, as a person sees it: both built-in
# themes at four screen sizes, under Xvfb with the openbox window manager, taken with
# ImageMagick's `import -window root`.
#
#   scripts/window_screenshots.sh [DRIVER] [INSTALL_DIR] [OUT_DIR]
#
# DRIVER is build/tests/window_screenshot_driver (the window program with a filled queue),
# INSTALL_DIR the build's installation folder (build/trevana: ffmpeg, ffprobe, icon.png ...), and
# OUT_DIR where the PNG files go (build/tests/screenshots/xvfb). Sizes:
#   1280x720   the window as placed on that screen (its smallest: 1200x680)
#   1366x768   a common laptop (window 1286x680)
#   default    the default window, 1480x940, on a 1920x1080 screen
#   1920x1080  the window maximised on that screen
# Each picture shows Queue & Activity (with the run buttons of a running queue), its Status Log
# (the pictographs at the start of its lines) or an Options page.
# Exits 77 (skipped) when Xvfb, openbox or import is missing.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
driver=${1:-$here/build/tests/window_screenshot_driver}
install_dir=${2:-$here/build/trevana}
out_dir=${3:-$here/build/tests/screenshots/xvfb}

for tool in Xvfb openbox import xdpyinfo; do
  if ! command -v "$tool" >/dev/null; then
    echo "window_screenshots: $tool is not installed; skipped"
    exit 77
  fi
done
[[ -x "$driver" ]] || { echo "window_screenshots: no driver at $driver" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/trevana_shots.XXXXXX")
xvfb_pid=""
wm_pid=""
app_pid=""
stop() {
  local pid
  for pid in "$app_pid" "$wm_pid" "$xvfb_pid"; do
    [[ -n "$pid" ]] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  app_pid="" wm_pid="" xvfb_pid=""
  return 0
}
trap 'stop; rm -rf "$work"' EXIT

# The program takes its folder as the installation folder, and keeps the theme's name there: a
# private copy with links to the build's tools, so the build's own folder is never changed.
app_dir=$work/app
mkdir -p "$app_dir" "$out_dir"
cp "$driver" "$app_dir/Trevana"
for f in ffmpeg ffprobe ffplay icon.png current_version.txt; do
  [[ -e "$install_dir/$f" ]] && ln -s "$(readlink -f "$install_dir/$f")" "$app_dir/$f"
done

start_screen() {  # WIDTH HEIGHT
  local display
  for display in $(seq 91 140); do
    [[ -e /tmp/.X11-unix/X$display || -e /tmp/.X$display-lock ]] && continue
    Xvfb ":$display" -screen 0 "${1}x${2}x24" -nolisten tcp >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    export DISPLAY=":$display"
    for _ in $(seq 1 50); do
      xdpyinfo >/dev/null 2>&1 && break
      sleep 0.1
    done
    if xdpyinfo >/dev/null 2>&1; then
      openbox >"$work/openbox.log" 2>&1 &
      wm_pid=$!
      sleep 1
      return 0
    fi
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
  done
  echo "window_screenshots: no free X display" >&2
  return 1
}

shoot() {  # NAME THEME PAGE RUNNING MAXIMIZED
  local name=$1 log=$work/app.log
  printf '%s' "$2" >"$app_dir/video_encoder_theme.cfg"
  rm -rf "$work/config" "$work/data"
  mkdir -p "$work/config" "$work/data"
  : >"$log"
  env -u QT_QPA_PLATFORM XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
    TREVANA_VENDOR_BASE_URL=https://127.0.0.1:9 \
    TREVANA_SHOT_PAGE="$3" TREVANA_SHOT_RUNNING="$4" TREVANA_SHOT_MAXIMIZED="$5" \
    "$app_dir/Trevana" >"$log" 2>&1 &
  app_pid=$!
  local ready=0
  for _ in $(seq 1 300); do
    if grep -q '^READY$' "$log"; then ready=1; break; fi
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
  done
  if ((ready == 0)); then
    echo "window_screenshots: $name: the window never became ready" >&2
    cat "$log" >&2
    return 1
  fi
  import -window root "$out_dir/$name.png"
  kill "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
  app_pid=""
  echo "$out_dir/$name.png"
}

sizes=("1280x720 placed" "1366x768 placed" "1920x1080 default" "1920x1080 maximized")
for entry in "${sizes[@]}"; do
  read -r size how <<<"$entry"
  label=$size
  [[ $how == default ]] && label=default
  maximized=0
  [[ $how == maximized ]] && maximized=1
  start_screen "${size%x*}" "${size#*x}"
  for theme in "Dark Theme" "Light Theme"; do
    t=$(tr '[:upper:]' '[:lower:]' <<<"${theme% Theme}")
    shoot "${label}_${t}_queue" "$theme" "Queue & Activity" 1 "$maximized"
    shoot "${label}_${t}_video" "$theme" "Video" 0 "$maximized"
    if [[ $size == 1366x768 ]]; then
      shoot "${label}_${t}_status_log" "$theme" "Status Log" 0 0
    fi
  done
  # Every Options page once, at the smallest window, where they are most likely to need scrolling.
  if [[ $size == 1280x720 ]]; then
    for page in Upscale Audio Subtitles Trim Delay Naming Skips Cleanup; do
      shoot "${label}_dark_$(tr '[:upper:]' '[:lower:]' <<<"$page")" "Dark Theme" "$page" 0 0
    done
    shoot "${label}_light_queue_idle" "Light Theme" "Queue & Activity" 0 0
  fi
  stop
done
