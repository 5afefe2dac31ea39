#!/bin/sh
# Stand-in for ffmpeg that talks a lot: an encode (a run with "-progress") first writes
# TREVANA_FFMPEG_CHATTER seconds (default 5) of progress blocks and decoder noise, 20 progress
# blocks and 50 other lines a second, then hands the run to the real ffmpeg (TREVANA_REAL_FFMPEG),
# so the encode really happens. Other runs go straight to the real ffmpeg.
real=${TREVANA_REAL_FFMPEG:-ffmpeg}
case " $* " in *" -progress "*) ;; *) exec "$real" "$@" ;; esac

seconds=${TREVANA_FFMPEG_CHATTER:-5}
blocks=$((seconds * 20))
i=0
while [ "$i" -lt "$blocks" ]; do
  us=$((i * 1000000 / blocks))
  printf 'frame=%d\nfps=25.00\nbitrate=N/A\ntotal_size=%d\nout_time_us=%d\nout_time_ms=%d\nspeed=1.5x\nprogress=continue\n' \
    "$i" "$((i * 1000))" "$us" "$us"
  printf '[h264 @ 0x5555] decoder note %d: reference picture list checked\n' "$i"
  printf '[h264 @ 0x5555] decoder note %d: slice header parsed\n' "$i"
  if [ $((i % 2)) -eq 0 ]; then printf '[aac @ 0x5556] audio packet %d read\n' "$i"; fi
  sleep 0.05
  i=$((i + 1))
done
exec "$real" "$@"
