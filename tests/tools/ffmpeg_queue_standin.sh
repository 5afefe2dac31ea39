#!/bin/sh
# Stand-in for ffmpeg in queue tests. Every run is handed to the real ffmpeg (TREVANA_REAL_FFMPEG),
# so encodes really happen; encodes (runs with "-progress") can additionally be steered:
#   TREVANA_FFMPEG_DISK_FULL=TEXT   an encode whose arguments contain TEXT writes its output to
#                                   /dev/full, so the real ffmpeg fails with the system's own
#                                   "No space left on device"; it does not wait at the gate.
#   TREVANA_FFMPEG_BAD_OUTPUT=TEXT  an encode whose arguments contain TEXT writes a text file where
#                                   the output should be and succeeds: an output with no duration.
#   TREVANA_FFMPEG_GATE=FILE        other encodes wait until FILE exists (at most 120 s) before
#                                   they start, so a test decides when they may finish. Meanwhile
#                                   the output file exists already, as it does while ffmpeg writes.
#   TREVANA_FFMPEG_HELPER_PID=FILE  such an encode first starts a helper process of its own (a
#                                   long sleep) and writes its process id to FILE: a grandchild of
#                                   the program, which must die with it.
#   TREVANA_FFMPEG_REALTIME=1       encodes read their input at its own pace (-re), so a source of
#                                   N seconds takes about N seconds and its progress moves slowly.
#   TREVANA_FFMPEG_FAIL=TEXT        an encode whose arguments contain TEXT fails as an encoder that
#                                   refuses its settings does: its error line, then ffmpeg's
#                                   closing lines; nothing in it would stop the queue.
#   TREVANA_FFMPEG_NO_DRIVER=TEXT   an encode whose arguments contain TEXT fails as NVENC does
#                                   on a computer without the NVIDIA driver.
#   TREVANA_FFMPEG_RUN_LOG=FILE     every encode appends its source's name to FILE.
real=${TREVANA_REAL_FFMPEG:-ffmpeg}
case " $* " in *" -progress "*) ;; *) exec "$real" "$@" ;; esac

matches() { [ -n "$1" ] && case "$2" in *"$1"*) true ;; *) false ;; esac; }

if [ -n "$TREVANA_FFMPEG_RUN_LOG" ]; then
  previous=
  for a do
    if [ "$previous" = "-i" ]; then basename "$a" >> "$TREVANA_FFMPEG_RUN_LOG"; break; fi
    previous=$a
  done
fi

if matches "$TREVANA_FFMPEG_FAIL" "$*"; then
  echo "[libx265 @ 0x55d0c1a2b3c0] Invalid option value for this input: keyint 0"
  echo "[vost#0:0/libx265 @ 0x55d0c1a2b4c0] Error while opening encoder - maybe incorrect parameters such as bit_rate, rate, width or height."
  echo "Conversion failed!"
  exit 1
fi

if matches "$TREVANA_FFMPEG_NO_DRIVER" "$*"; then
  echo "[h264 @ 0x55d0c1a2b3c0] Cannot load libcuda.so.1"
  echo "[hevc_nvenc @ 0x55d0c1a2b4c0] Cannot load libcuda.so.1"
  echo "Error initializing output stream 0:0 -- Error while opening encoder for output stream #0:0 - maybe incorrect parameters such as bit_rate, rate, width or height"
  echo "Conversion failed!"
  exit 1
fi

# The output file is the last argument.
for output do :; done

if matches "$TREVANA_FFMPEG_DISK_FULL" "$*"; then
  count=$#
  while [ "$count" -gt 0 ]; do
    a=$1
    shift
    count=$((count - 1))
    if [ "$count" -eq 0 ]; then set -- "$@" -f mp4 /dev/full; else set -- "$@" "$a"; fi
  done
  exec "$real" "$@"
fi

if matches "$TREVANA_FFMPEG_BAD_OUTPUT" "$*"; then
  printf 'not a video\n' > "$output"
  exit 0
fi

if [ -n "$TREVANA_FFMPEG_GATE" ]; then
  : > "$output"
  if [ -n "$TREVANA_FFMPEG_HELPER_PID" ]; then
    sleep 300 &
    echo $! > "$TREVANA_FFMPEG_HELPER_PID"
  fi
  waited=0
  while [ ! -e "$TREVANA_FFMPEG_GATE" ]; do
    sleep 0.05
    waited=$((waited + 1))
    if [ "$waited" -gt 2400 ]; then
      echo "gate never opened: $TREVANA_FFMPEG_GATE"
      exit 1
    fi
  done
fi
if [ "$TREVANA_FFMPEG_REALTIME" = 1 ]; then exec "$real" -re "$@"; fi
exec "$real" "$@"
