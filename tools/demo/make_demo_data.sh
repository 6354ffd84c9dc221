#!/usr/bin/env bash
# Makes a data folder the way the recorder would: real segments (H.264 and H.265
# with AAC) named by their UTC start, their side files, the logs, state and settings.
#
#   tools/demo/make_demo_data.sh DATA_FOLDER [--seconds N] [--segment-seconds S] [--follow]
#
# --seconds N          total length of the buffer (default 180)
# --segment-seconds S  length of each segment (default 10)
# --size WxH           picture size (default 960x540)
# --fps N              frames a second (default 30)
# --frame-code         each frame carries its number in the buffer, for counting from outside
#                      which frames reach the screen: a band across the middle of the picture
#                      (an eighth of its height) of 18 blocks, blue, 16 bits from the lowest
#                      (white 1, black 0) and green
# --follow             afterwards keep appending one segment every S seconds,
#                      updating state.json, until interrupted
# --keep               when the folder already holds segments, make none now and leave
#                      the logs as they are (with --follow: only follow)
# --no-state           never write state.json (its writer is someone else)
# --buffer DIR         the buffer folder to write (default DATA_FOLDER/Buffer)
# --gap-every K        leave an unrecorded stretch after every K-th segment (default 0: none)
# --gap-seconds G      length of each such stretch (default 60); G1,G2,… take turns
# --app-seconds A      the application in front changes every A seconds (default: each segment)
# --distinct N         encode only the first N segments and copy them in turn for the rest
#                      (default 0: encode every one), for long buffers made quickly
# --newest-first       make the buffer's segments from the newest back to the oldest, so the
#                      first one to appear ends now (the logs are written before any segment)
# With ROVEL_DEMO_CACHE set to a folder, encoded segments are kept there and copied next time,
# and so is each whole buffer made into an empty folder (its logs and segments, keyed by the
# options): the next one of the same options is that copy with every time moved to now.
set -euo pipefail

root=${1:?usage: make_demo_data.sh DATA_FOLDER [--seconds N] [--segment-seconds S] [--size WxH] [--follow]}
shift
total=180 seg=10 size=960x540 fps=30 frame_code=0 follow=0 keep=0 state=1 gap_every=0 gap_seconds=60 app_seconds=0 distinct=0
newest_first=0
buffer=
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) total=$2; shift 2 ;;
    --segment-seconds) seg=$2; shift 2 ;;
    --size) size=$2; shift 2 ;;
    --fps) fps=$2; shift 2 ;;
    --frame-code) frame_code=1; shift ;;
    --follow) follow=1; shift ;;
    --keep) keep=1; shift ;;
    --no-state) state=0; shift ;;
    --buffer) buffer=$2; shift 2 ;;
    --gap-every) gap_every=$2; shift 2 ;;
    --gap-seconds) gap_seconds=$2; shift 2 ;;
    --app-seconds) app_seconds=$2; shift 2 ;;
    --distinct) distinct=$2; shift 2 ;;
    --newest-first) newest_first=1; shift ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
done
# The paths go into buffers.json, which the viewer reads from anywhere: always absolute.
case "$root" in /*) ;; *) root="$PWD/$root" ;; esac
case "$buffer" in "" | /*) ;; *) buffer="$PWD/$buffer" ;; esac
# ROVEL_DEMO_CACHE: a folder where encoded segments are kept for the next run (the tests make
# the same data over and over); keyed by this script, so a changed encoding is never mixed in.
maker_sum=
if [ -n "${ROVEL_DEMO_CACHE:-}" ]; then maker_sum=$(sha1sum "${BASH_SOURCE[0]}" | cut -c1-12); fi
width=${size%x*} height=${size#*x}
# A whole made buffer is kept only when nothing else shapes the folder: no follower, no buffer
# elsewhere, and an empty folder to fill (files already there change what is written).
folder_key=
if [ -n "$maker_sum" ] && [ "$follow" = 0 ] && [ "$keep" = 0 ] && [ "$newest_first" = 0 ] &&
  [ -z "$buffer" ] &&
  [ -z "$(ls -A "$root" 2>/dev/null)" ]; then
  folder_key="$ROVEL_DEMO_CACHE/folder-$maker_sum-$total-$seg-$size-$fps-$frame_code-$state-$gap_every-${gap_seconds//,/_}-$app_seconds-$distinct"
fi
[ -n "$buffer" ] || buffer="$root/Buffer"
mkdir -p "$buffer"

# Writes stdin to a file through a temporary name in the same folder.
put() { local tmp="$1.tmp.$$"; cat >"$tmp"; mv -f "$tmp" "$1"; }

# Stopped mid-write (a pause or a purge ends the maker), it leaves none of its temporary files:
# the temporaries of put, run in a pipeline's subshell, carry this shell's pid too.
partial=
leave_nothing() {
  rm -f "$buffer"/*.tmp.$$ "$root"/*.tmp.$$
  if [ -n "$partial" ]; then rm -f "$partial"; fi
}
trap 'leave_nothing; exit 143' TERM
trap 'leave_nothing; exit 130' INT

stem_of() { # ms since 1970 -> YYYYMMDD-HHMMSS-mmm (UTC)
  local ms=$1
  printf '%s-%03d' "$(date -u -d "@$((ms / 1000))" +%Y%m%d-%H%M%S)" $((ms % 1000))
}

ms_of() { # YYYYMMDD-HHMMSS-mmm (UTC) -> ms since 1970
  local s=$1
  echo $(($(date -u -d "${s:0:8} ${s:9:2}:${s:11:2}:${s:13:2}" +%s) * 1000 + 10#${s:16:3}))
}

# Keeps the segments and logs just made under the folder key, with what a copy needs to move
# them in time. Of makers of the same key at once, the first to finish keeps its own; the
# others' copies are dropped, and their folders are made all the same.
keep_folder() {
  local tmp="$folder_key.tmp.$$"
  rm -rf "$tmp"
  if mkdir -p "$tmp" &&
    cp -p "$buffer"/* "$tmp/" &&
    cp -p "$root/apps.jsonl" "$root/markers.jsonl" "$root/windows.jsonl" "$tmp/" &&
    printf '%s %s %s\n' "$start" "$index" "$last_codec" >"$tmp/made"; then
    mv -T "$tmp" "$folder_key" 2>/dev/null || true
  fi
  rm -rf "$tmp"
}

# The kept segments and logs copied into this folder, every time moved by the starts' difference.
copy_folder() {
  local made_start stem f name moved_by
  read -r made_start index last_codec <"$folder_key/made"
  moved_by=$((start - made_start))
  declare -A moved=()
  for f in "$folder_key"/*; do
    name=${f##*/}
    case "$name" in made | *.jsonl) continue ;; esac
    stem=${name%%.*}
    [ -n "${moved[$stem]:-}" ] || moved[$stem]=$(stem_of $(($(ms_of "$stem") + moved_by)))
    cp "$f" "$buffer/${moved[$stem]}.${name#*.}"
  done
  for name in apps markers windows; do
    awk -v by="$moved_by" '{
      if (match($0, /"at":[0-9]+/)) {
        at = substr($0, RSTART + 5, RLENGTH - 5) + by
        $0 = substr($0, 1, RSTART + 4) sprintf("%.0f", at) substr($0, RSTART + RLENGTH)
      }
      print
    }' "$folder_key/$name.jsonl" >"$root/$name.jsonl"
  done
}

side_bytes() { # count, seed -> raw bytes, one per 100 ms
  python3 -c 'import sys,math
n,s=int(sys.argv[1]),int(sys.argv[2])
sys.stdout.buffer.write(bytes(int(127+120*math.sin((i+s)/7.0)) if (i+s)%23 else 0 for i in range(n)))' "$1" "$2"
}

# The frame-number band's filters for segment $1 (nothing without --frame-code), each ending
# in a comma: its first frame is the buffer's frame $1 * seg * fps.
code_filter() {
  [ "$frame_code" = 1 ] || return 0
  local first=$(($1 * seg * fps)) bw=$((width / 18)) y=$((height * 7 / 16)) bh=$((height / 8)) i
  printf 'drawbox=x=0:y=%d:w=%d:h=%d:color=black:t=fill,' "$y" "$width" "$bh"
  printf 'drawbox=x=0:y=%d:w=%d:h=%d:color=blue:t=fill,' "$y" "$bw" "$bh"
  printf 'drawbox=x=%d:y=%d:w=%d:h=%d:color=lime:t=fill,' $((17 * bw)) "$y" $((width - 17 * bw)) "$bh"
  for ((i = 0; i < 16; i++)); do
    printf "drawbox=x=%d:y=%d:w=%d:h=%d:color=white:t=fill:enable='mod(floor((n+%d)/%d)\\,2)'," \
      $(((i + 1) * bw)) "$y" "$bw" "$bh" "$first" $((1 << i))
  done
}

index=0 made=()
make_segment() { # start ms
  local start=$1 stem codec tag src=$index
  stem=$(stem_of "$start")
  if [ "$distinct" -gt 0 ]; then src=$((index % distinct)); fi
  if [ $((src % 2)) -eq 0 ]; then codec="-c:v libx264 -preset veryfast -g $((fps * 2)) -bf 2"; tag=h264
  else codec="-c:v libx265 -preset ultrafast -x265-params log-level=none:keyint=$((fps * 2)) -tag:v hvc1"; tag=hevc; fi
  # A segment's pictures and tone depend only on the size, the length and the index modulo 8.
  local cached=
  if [ -n "${ROVEL_DEMO_CACHE:-}" ]; then
    cached="$ROVEL_DEMO_CACHE/$maker_sum-${width}x${height}-$seg-$((index % 8)).mp4"
    if [ "$fps" != 30 ] || [ "$frame_code" = 1 ]; then
      # Numbered frames differ in every segment.
      local which=$((index % 8))
      [ "$frame_code" = 1 ] && which=$index
      cached="$ROVEL_DEMO_CACHE/$maker_sum-${width}x${height}-$seg-$fps-$frame_code-$which.mp4"
    fi
  fi
  partial="$buffer/$stem.partial.mp4"
  local lock=
  if [ -n "$cached" ] && [ ! -f "$cached" ] && ! { [ "$src" -lt "$index" ] && [ -n "${made[$src]:-}" ]; }; then
    # Makers of one segment at once (tests started side by side) encode it once: the others
    # wait for the first and copy what it kept.
    mkdir -p "$ROVEL_DEMO_CACHE"
    exec {lock}>"$cached.lock"
    flock "$lock"
  fi
  if [ "$src" -lt "$index" ] && [ -n "${made[$src]:-}" ]; then
    cp -f "${made[$src]}" "$buffer/$stem.partial.mp4"
  elif [ -n "$cached" ] && [ -f "$cached" ]; then
    cp -f "$cached" "$buffer/$stem.partial.mp4"
  else
    # Converted and tagged as BT.709 (limited range), as the recorder's segments are read.
    # shellcheck disable=SC2086
    ffmpeg -nostdin -v error -y \
      -f lavfi -i "testsrc2=size=${width}x${height}:rate=$fps:duration=$seg" \
      -f lavfi -i "sine=frequency=$((220 + 40 * (index % 8))):sample_rate=48000:duration=$seg" \
      -vf "format=rgb24,$(code_filter "$index")scale=out_color_matrix=bt709:out_range=tv,format=yuv420p" \
      -color_primaries bt709 -color_trc bt709 -colorspace bt709 -color_range tv \
      -pix_fmt yuv420p $codec -c:a aac -ac 2 -ar 48000 -b:a 96k \
      "$buffer/$stem.partial.mp4" 2>/dev/null
    if [ -n "$cached" ]; then
      mkdir -p "$ROVEL_DEMO_CACHE"
      cp -f "$buffer/$stem.partial.mp4" "$cached.tmp.$$" && mv -f "$cached.tmp.$$" "$cached"
    fi
  fi
  if [ -n "$lock" ]; then exec {lock}>&-; fi
  mv -f "$buffer/$stem.partial.mp4" "$buffer/$stem.mp4"
  partial=
  made[index]="$buffer/$stem.mp4"
  printf '{"durationMs":%d,"fps":%d}' $((seg * 1000)) "$fps" | put "$buffer/$stem.json"
  side_bytes $((seg * 10)) "$index" | put "$buffer/$stem.levels"
  side_bytes $((seg * 10)) $((index * 3 + 5)) | put "$buffer/$stem.input"
  last_codec=$tag
  index=$((index + 1))
}

write_state() {
  [ "$state" = 1 ] || return 0
  printf '{"at":%s,"status":"recording","statusCode":"recording","recording":true,"codec":"%s","width":%d,"height":%d,"screenWidth":1920,"screenHeight":1080,"bufferDir":"%s","diskTight":false,"displayHz":60,"framesEncoded":%d,"framesSkipped":0}\n' \
    "$(date +%s%3N)" "$last_codec" "$width" "$height" "$buffer" $((index * seg * fps)) | put "$root/state.json"
}

now=$(date +%s%3N)
if [ "$keep" = 1 ] && ls "$buffer"/*.mp4 >/dev/null 2>&1; then total=0; fi
IFS=, read -r -a gap_lengths <<<"$gap_seconds"
gaps=0 gap_total=0
if [ "$gap_every" -gt 0 ]; then gaps=$(((total / seg - 1) / gap_every)); fi
for ((g = 0; g < gaps; g++)); do gap_total=$((gap_total + gap_lengths[g % ${#gap_lengths[@]}])); done
# The buffer ends now: its start lies the recorded time and the gaps' time before.
start=$((now - (total + gap_total) * 1000))
[ "$app_seconds" -gt 0 ] || app_seconds=$seg
apps=(firefox code gnome-terminal nautilus)
skipped=0 n=0 starts=()
if [ "$total" -gt 0 ] && [ -n "$folder_key" ] && [ -f "$folder_key/made" ]; then
  copy_folder
elif [ "$total" -gt 0 ]; then
# The logs first, whole: the application in front and the marks are there from the first
# segment on, whichever segment is made first.
: >"$root/apps.jsonl.new"; : >"$root/markers.jsonl.new"; : >"$root/windows.jsonl.new"
for ((t = 0; t < total; t += seg)); do
  at=$((start + (t + skipped) * 1000))
  starts+=("$at")
  for ((a = 0; a < seg; a += app_seconds)); do
    app=${apps[$((((t + a) / app_seconds) % ${#apps[@]}))]}
    printf '{"at":%d,"app":"%s"}\n' $((at + a * 1000)) "$app" >>"$root/apps.jsonl.new"
  done
  if [ $(((t / seg) % 5)) -eq 2 ]; then printf '{"at":%d}\n' $((at + 1500)) >>"$root/markers.jsonl.new"; fi
  printf '{"at":%d,"screen":[0,0,1920,1080],"w":[[%d,0,"%s","%s window",%d,%d,1280,800,0],[9,0,"gnome-terminal","Terminal",600,400,900,500,0]]}\n' \
    "$at" $((100 + t / seg)) "$app" "$app" $(((t * 7) % 500)) $(((t * 3) % 200)) >>"$root/windows.jsonl.new"
  n=$((n + 1))
  if [ "$gap_every" -gt 0 ] && [ $((n % gap_every)) -eq 0 ] && [ $((t + seg)) -lt "$total" ]; then
    skipped=$((skipped + gap_lengths[(n / gap_every - 1) % ${#gap_lengths[@]}]))
  fi
done
mv -f "$root/apps.jsonl.new" "$root/apps.jsonl"
mv -f "$root/markers.jsonl.new" "$root/markers.jsonl"
mv -f "$root/windows.jsonl.new" "$root/windows.jsonl"
# Each segment keeps its place's index (its codec and picture), in whichever order it is made.
order=()
for ((i = 0; i < ${#starts[@]}; i++)); do order+=("$i"); done
if [ "$newest_first" = 1 ]; then
  order=()
  for ((i = ${#starts[@]} - 1; i >= 0; i--)); do order+=("$i"); done
fi
for i in "${order[@]}"; do
  index=$i
  make_segment "${starts[$i]}"
done
index=${#starts[@]}
[ -z "$folder_key" ] || keep_folder
fi
if [ "$total" -gt 0 ]; then
# A list made by the recorder already, with its old folders, is kept.
[ -f "$root/buffers.json" ] || printf '{"current":"%s","old":[]}\n' "$buffer" | put "$root/buffers.json"
[ -f "$root/settings.json" ] || printf '{"codec":"h264","fps":%d}\n' "$fps" | put "$root/settings.json"
fi
write_state

if [ "$follow" = 1 ]; then
  next=$((start + (total + skipped) * 1000))
  while true; do
    sleep "$seg"
    make_segment "$next"
    { cat "$root/apps.jsonl" 2>/dev/null; printf '{"at":%d,"app":"%s"}\n' "$next" "${apps[$((index % ${#apps[@]}))]}"; } | put "$root/apps.jsonl"
    next=$((next + seg * 1000))
    write_state
  done
fi
