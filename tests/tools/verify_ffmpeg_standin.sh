#!/bin/sh
# Stand-in for ffmpeg in the output verification tests. Every run is handed to the real ffmpeg
# (TREVANA_REAL_FFMPEG); an encode (a run with "-progress") first loses what TREVANA_VERIFY_DROP
# names, as a faulty build or wrapper of ffmpeg would:
#   audio       the "-map 0:a?" of the command: the output has no audio track
#   mastering   "master-display=..." from the -x265-params value: no HDR mastering metadata
# Anything else (or nothing) changes nothing. Two more faults of an encode, for the proof a delete
# option asks for:
#   TREVANA_VERIFY_SECONDS=N  the output ends after N seconds ("-t N"), as if ffmpeg stopped early
#   TREVANA_VERIFY_DAMAGE=1   4 KiB in the middle of the finished output are overwritten, as a
#                             failing drive or a bad copy would leave it
real=${TREVANA_REAL_FFMPEG:-ffmpeg}
case " $* " in *" -progress "*) ;; *) exec "$real" "$@" ;; esac

count=$#
skip_next=0
while [ "$count" -gt 0 ]; do
  a=$1
  shift
  count=$((count - 1))
  if [ "$skip_next" -eq 1 ]; then
    skip_next=0
    continue
  fi
  case "$TREVANA_VERIFY_DROP" in
    audio)
      if [ "$a" = "-map" ] && [ "$1" = "0:a?" ]; then
        skip_next=1
        continue
      fi
      ;;
    mastering)
      case "$a" in
        *master-display=*)
          a=$(printf '%s' "$a" | sed -e 's/master-display=[^:]*//g' -e 's/:::*/:/g' -e 's/^://' -e 's/:$//')
          ;;
      esac
      ;;
  esac
  if [ "$count" -eq 0 ] && [ -n "$TREVANA_VERIFY_SECONDS" ]; then
    set -- "$@" -t "$TREVANA_VERIFY_SECONDS"
  fi
  set -- "$@" "$a"
done
if [ "$TREVANA_VERIFY_DAMAGE" != 1 ]; then exec "$real" "$@"; fi

for output do :; done
"$real" "$@" || exit $?
size=$(wc -c < "$output")
head -c 4096 /dev/zero | tr '\000' '\377' |
  dd of="$output" bs=1 seek=$((size / 2)) conv=notrunc 2>/dev/null
