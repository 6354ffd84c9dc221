#!/usr/bin/env bash
# Makes a data folder whose recording shows its own picture number: one segment of 30 s (or N)
# at 30 pictures a second, each picture carrying its number as two rows of twelve blocks on
# grey (the upper white for a set bit and black for a clear one, the lower the other way
# round), so that a test reads from the screen which picture is shown. One segment: playing
# across a segment's end is not what it measures.
#
#   make_counter_data.sh DATA_FOLDER [--seconds N]
set -euo pipefail

root=${1:?usage: make_counter_data.sh DATA_FOLDER [--seconds N]}
shift
total=30
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) total=$2; shift 2 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
done
fps=30
buffer="$root/Buffer"
mkdir -p "$buffer"

stem_of() { # ms since 1970 -> YYYYMMDD-HHMMSS-mmm (UTC)
  local ms=$1
  printf '%s-%03d' "$(date -u -d "@$((ms / 1000))" +%Y%m%d-%H%M%S)" $((ms % 1000))
}

# The blocks of bit b: 40 x 60 at x = 16 + 50 b, the upper row at y 20, the lower at y 100.
blocks() {
  local f="" b x
  for b in $(seq 0 11); do
    x=$((16 + 50 * b))
    f+=",drawbox=x=$x:y=20:w=40:h=60:color=black:t=fill"
    f+=",drawbox=x=$x:y=20:w=40:h=60:color=white:t=fill:enable='gt(bitand(n\,$((1 << b)))\,0)'"
    f+=",drawbox=x=$x:y=100:w=40:h=60:color=white:t=fill"
    f+=",drawbox=x=$x:y=100:w=40:h=60:color=black:t=fill:enable='gt(bitand(n\,$((1 << b)))\,0)'"
  done
  printf '%s' "$f"
}

start=$(($(date +%s%3N) - total * 1000))
stem=$(stem_of "$start")
ffmpeg -nostdin -v error -y -f lavfi -i "color=c=0x808080:size=640x360:rate=$fps:duration=$total" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$total" \
  -vf "format=yuv420p$(blocks)" \
  -color_primaries bt709 -color_trc bt709 -colorspace bt709 -color_range tv \
  -c:v libx264 -preset veryfast -g $((fps * 2)) -bf 2 -c:a aac -ac 2 -ar 48000 -b:a 64k \
  "$buffer/$stem.partial.mp4"
mv -f "$buffer/$stem.partial.mp4" "$buffer/$stem.mp4"
printf '{"durationMs":%d,"fps":%d}' $((total * 1000)) "$fps" >"$buffer/$stem.json"
printf '{"at":%d,"app":"code"}\n' "$start" >"$root/apps.jsonl"
printf '{"current":"%s","old":[]}\n' "$buffer" >"$root/buffers.json"
printf '{"codec":"h264","fps":%d}\n' "$fps" >"$root/settings.json"
