#!/usr/bin/env bash
# The Debian package from end to end: scripts/package.sh makes it; its control data, every path and
# link it holds (unpacked with dpkg -x into a throw-away root), its AppStream metainfo and lintian
# are checked. Where the machine allows (root, dpkg, no trevana package installed yet) it is then
# installed with dpkg -i, trevana-cli --version and a one-second encode run from the installed
# paths, and it is purged again with a check that nothing of it is left.
#
#   package_test.sh SOURCE_DIR BUILD_DIR
#
# Exit 77 (skipped) where dpkg-deb is missing. Whatever happens, the package is purged again if
# this test installed it, and its temporary folders are removed.
set -euo pipefail

source_dir=$1
build_dir=$2
if ! command -v dpkg-deb >/dev/null; then
  echo "SKIP: dpkg-deb is missing"
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/trevana_package_test.XXXXXX")
installed_here=0
cleanup() {
  if ((installed_here)); then
    dpkg --purge trevana >/dev/null 2>&1 || echo "cleanup: dpkg --purge trevana failed" >&2
  fi
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

deb=$("$source_dir/scripts/package.sh" "$build_dir" | tail -n 1)
echo "package: $deb"
[[ -f "$deb" ]] || { echo "FAIL: no package made" >&2; exit 1; }
version=$(cat "$build_dir/trevana/current_version.txt")

# --- Control data ---------------------------------------------------------------------------
[[ $(dpkg-deb -f "$deb" Package) == trevana ]] || fail "package name"
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "version is not $version"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# ffmpeg for the tool links, and what dpkg-shlibdeps found in the programs' libraries.
for dependency in ffmpeg libc6 libqt6widgets6 libcurl4; do
  grep -Eq "(^|, )$dependency( |,|$)" <<<"$depends" || fail "Depends lacks $dependency"
done

# --- Every path and link, in a throw-away root ------------------------------------------------
root="$work/root"
dpkg -x "$deb" "$root"
expected_files=(
  opt/trevana/Trevana
  opt/trevana/trevana-cli
  opt/trevana/current_version.txt
  opt/trevana/icon.png
  opt/trevana/installed_by_package_manager
  usr/share/applications/trevana.desktop
  usr/share/icons/hicolor/scalable/apps/trevana.svg
  usr/share/metainfo/app.trevana.Trevana.metainfo.xml
  usr/share/man/man1/trevana-cli.1.gz
  usr/share/man/man1/trevana.1.gz
  usr/share/doc/trevana/copyright
  usr/share/doc/trevana/changelog.gz
  usr/share/lintian/overrides/trevana
)
for size in 16 22 24 32 48 64 128 256; do
  expected_files+=("usr/share/icons/hicolor/${size}x${size}/apps/trevana.png")
done
declare -A expected_links=(
  [opt/trevana/ffmpeg]=/usr/bin/ffmpeg
  [opt/trevana/ffprobe]=/usr/bin/ffprobe
  [opt/trevana/ffplay]=/usr/bin/ffplay
  [usr/bin/trevana]=/opt/trevana/Trevana
  [usr/bin/trevana-cli]=/opt/trevana/trevana-cli
)
for f in "${expected_files[@]}"; do
  [[ -f "$root/$f" && ! -L "$root/$f" ]] || fail "missing file /$f"
done
for link in "${!expected_links[@]}"; do
  if [[ ! -L "$root/$link" ]]; then
    fail "missing link /$link"
  elif [[ $(readlink "$root/$link") != "${expected_links[$link]}" ]]; then
    fail "/$link points to $(readlink "$root/$link"), not ${expected_links[$link]}"
  fi
done
# Nothing else: no updater (the package manager updates this installation), no build leftovers.
listed=$(cd "$root" && find . ! -type d | sed 's|^\./||' | sort)
wanted=$(printf '%s\n' "${expected_files[@]}" "${!expected_links[@]}" | sort)
if [[ "$listed" != "$wanted" ]]; then
  fail "unexpected contents: $(diff <(echo "$wanted") <(echo "$listed") | grep '^[<>]' | tr '\n' ' ')"
fi
for program in opt/trevana/Trevana opt/trevana/trevana-cli; do
  [[ -x "$root/$program" ]] || fail "/$program is not executable"
done
[[ $(cat "$root/opt/trevana/current_version.txt") == "$version" ]] || fail "current_version.txt"
for size in 16 48 256; do
  png="$root/usr/share/icons/hicolor/${size}x${size}/apps/trevana.png"
  [[ $(head -c 8 "$png" | od -An -tx1 | tr -d ' \n') == 89504e470d0a1a0a ]] || fail "$png is no PNG"
  # PNG header: width and height as big-endian numbers at bytes 16..23.
  dims=$(od -An -tu1 -j16 -N8 "$png" | awk '{print $3*256+$4 "x" $7*256+$8}')
  [[ "$dims" == "${size}x${size}" ]] || fail "$png is $dims"
done
desktop="$root/usr/share/applications/trevana.desktop"
grep -qx 'Exec=trevana' "$desktop" || fail "desktop entry: Exec="
grep -qx 'Icon=trevana' "$desktop" || fail "desktop entry: Icon="
grep -qx 'StartupWMClass=Trevana' "$desktop" || fail "desktop entry: StartupWMClass="
for page in trevana-cli trevana; do
  zcat "$root/usr/share/man/man1/$page.1.gz" | grep -q '^\.SH "EXIT STATUS"\|^\.SH "OPTIONS"' ||
    fail "$page.1 has no options or exit status"
done

if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$root/usr/share/metainfo/app.trevana.Trevana.metainfo.xml" ||
    fail "appstreamcli validate"
else
  echo "note: appstreamcli missing, metainfo not validated"
fi

if command -v lintian >/dev/null; then
  # Errors fail the test; warnings are shown. Overridden tags are listed with --show-overrides.
  lintian --no-cfg --show-overrides "$deb" >"$work/lintian.txt" 2>&1 || true
  cat "$work/lintian.txt"
  if grep -q '^E: ' "$work/lintian.txt"; then fail "lintian reports errors"; fi
else
  echo "note: lintian missing, package not checked by it"
fi

# --- Installed for real, where the machine allows it -----------------------------------------
if [[ $(id -u) -ne 0 ]] || ! command -v dpkg >/dev/null; then
  echo "note: not root or no dpkg: the package is not installed"
elif status=$(dpkg-query -W -f='${Status}' trevana 2>/dev/null) && [[ "$status" != *not-installed ]]; then
  echo "note: dpkg knows a trevana package already ($status): it is left as it is"
else
  installed_here=1
  dpkg -i "$deb" || { echo "FAIL: dpkg -i" >&2; exit 1; }
  home="$work/home"
  mkdir -p "$home"
  run() { env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" "$@"; }
  [[ $(run /usr/bin/trevana-cli --version) == "Trevana $version" ]] || fail "trevana-cli --version"
  [[ $(run /usr/bin/trevana --version) == "Trevana $version" ]] || fail "trevana --version"
  run /usr/bin/trevana-cli --help | grep -q '^Commands:' || fail "trevana-cli --help"
  clip="$work/clip.mp4"
  ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc2=size=160x120:rate=25:duration=1 \
    -f lavfi -i sine=frequency=440:duration=1 -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest \
    "$clip"
  mkdir -p "$work/out"
  if run /usr/bin/trevana-cli encode "$clip" --output-dir "$work/out" >"$work/encode.txt" 2>&1; then
    output=$(find "$work/out" -type f ! -name '.*' | head -n 1)
    if [[ -z "$output" ]]; then
      fail "the encode wrote no output"
    else
      duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$output")
      awk -v d="$duration" 'BEGIN { exit !(d > 0.8 && d < 1.3) }' || fail "output lasts $duration s"
    fi
  else
    cat "$work/encode.txt" >&2
    fail "trevana-cli encode from the installed paths"
  fi
  # The installation kept to its own folder: nothing written beside the programs.
  extra=$(cd /opt/trevana && find . ! -type d | sed 's|^\./||' | sort |
    comm -13 <(cd "$root/opt/trevana" && find . ! -type d | sed 's|^\./||' | sort) -)
  [[ -z "$extra" ]] || fail "the programs wrote into /opt/trevana: $extra"

  dpkg --purge trevana || fail "dpkg --purge"
  installed_here=0
  for f in "${expected_files[@]}" "${!expected_links[@]}"; do
    [[ -e "/$f" || -L "/$f" ]] && fail "/$f is left after the purge"
  done
  [[ -e /opt/trevana ]] && fail "/opt/trevana is left after the purge"
  [[ -e /usr/share/doc/trevana ]] && fail "/usr/share/doc/trevana is left after the purge"
  dpkg-query -W trevana >/dev/null 2>&1 && fail "dpkg still knows trevana"
fi

if ((failures)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "package test passed"
