#!/bin/sh
# Stand-in for ffmpeg in the output verification tests. Every run is handed to the real ffmpeg
# (TREVANA_REAL_FFMPEG); an encode (a run with "-progress") first loses what TREVANA_VERIFY_DROP
# names, as a faulty build or wrapper of ffmpeg would:
#   audio       the "-map 0:a?" of the command: the output has no audio track
#   mastering   "master-display=..." from the -x265-params value: no HDR mastering metadata
# Anything else (or nothing) changes nothing.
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
  set -- "$@" "$a"
done
exec "$real" "$@"
