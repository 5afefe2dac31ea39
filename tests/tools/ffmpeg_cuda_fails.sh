#!/bin/sh
# Stand-in for ffmpeg on a machine whose NVENC encoder works but whose CUDA decoding does not.
# Runs that ask for "-hwaccel cuda" go unchanged to the real ffmpeg (TREVANA_REAL_FFMPEG) and fail
# there for real, since this machine has no NVIDIA GPU. Every other run is handed to the real
# ffmpeg with libx265 in place of hevc_nvenc and the NVENC-only options left out, as a working
# NVENC encoder would produce an HEVC stream. Each invocation is appended to TREVANA_FFMPEG_LOG.
# With TREVANA_CUDA_FAILURE set, a CUDA run fails with that line instead (a driver that is present
# but fails, rather than the missing driver of this machine).
real=${TREVANA_REAL_FFMPEG:-ffmpeg}
if [ -n "$TREVANA_FFMPEG_LOG" ]; then printf '%s\n' "$*" >> "$TREVANA_FFMPEG_LOG"; fi
case " $* " in *" -hwaccel cuda "*)
  if [ -n "$TREVANA_CUDA_FAILURE" ]; then printf '%s\n' "$TREVANA_CUDA_FAILURE" >&2; exit 1; fi
  exec "$real" "$@" ;;
esac

count=$#
skip=0
after_preset=0
while [ "$count" -gt 0 ]; do
  a=$1
  shift
  count=$((count - 1))
  if [ "$skip" -gt 0 ]; then skip=$((skip - 1)); continue; fi
  if [ "$after_preset" -eq 1 ]; then
    after_preset=0
    case "$a" in p[1-7]) a=medium ;; esac
    set -- "$@" "$a"
    continue
  fi
  case "$a" in
    hevc_nvenc) set -- "$@" libx265 ;;
    p010le) set -- "$@" yuv420p10le ;;
    -preset) after_preset=1; set -- "$@" "$a" ;;
    -rc|-tune|-multipass|-spatial_aq|-temporal_aq|-aq-strength|-rc-lookahead|-b_ref_mode) skip=1 ;;
    *) set -- "$@" "$a" ;;
  esac
done
exec "$real" "$@"
