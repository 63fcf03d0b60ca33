#!/usr/bin/env bash
# Writes the tiny videos tests/data/video holds, with the ffmpeg command-line tool (Debian's
# ffmpeg package) and a few lines of Python that set a track's display matrix. The files are
# committed, so the tests need neither; run this again only to change them.
#
# Every video shows the same 32 x 16 frame as it is stored: red top left, green top right,
# blue bottom left, and bottom right black but for the frames from 0.5 s to 1 s, where it is
# white. Ten frames a second, a keyframe every half second, no B-frames: the first keyframe
# at or after 10 % of a 2 s video is the one at 0.5 s, the only one whose corner is white.
set -euo pipefail
cd "$(dirname "$0")/.."
out=tests/data/video
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

ff() { ffmpeg -hide_banner -loglevel error -y "$@"; }
frames="color=c=red:s=16x8:r=10:d=2[a];color=c=lime:s=16x8:r=10:d=2[b];\
color=c=blue:s=16x8:r=10:d=2[c];\
color=c=black:s=16x8:r=10:d=2,drawbox=c=white:t=fill:enable='between(t,0.45,0.95)'[d];\
[a][b][c][d]xstack=inputs=4:layout=0_0|w0_0|0_h0|w0_h0[v]"
h264=(-c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 5 -keyint_min 5 -sc_threshold 0 -bf 0)
exact=(-fflags +bitexact -flags:v +bitexact -flags:a +bitexact)
tone=(-f lavfi -i "sine=frequency=440:sample_rate=8000:duration=2")

# The display matrix of every track that has one (tkhd, version 0 or 1) set to a b c d.
set_matrix() {
  python3 - "$@" <<'PY'
import struct, sys
name, a, b, c, d = sys.argv[1], *map(int, sys.argv[2:6])
data = bytearray(open(name, 'rb').read())
def boxes(start, end):
    while start + 8 <= end:
        size, kind = struct.unpack('>I4s', data[start:start + 8])
        if size < 8 or start + size > end:
            return
        yield start, size, kind
        start += size
def walk(start, end):
    for at, size, kind in boxes(start, end):
        if kind in (b'moov', b'trak'):
            walk(at + 8, at + size)
        elif kind == b'tkhd':
            version = data[at + 8]
            matrix = at + 12 + (32 if version == 1 else 20) + 16
            # 16.16 for a b c d and the translation, 2.30 for the last column.
            width = struct.unpack('>I', data[matrix + 40:matrix + 44])[0]
            height = struct.unpack('>I', data[matrix + 44:matrix + 48])[0]
            tx = (width if a < 0 or c < 0 else 0) + (height if c < 0 and a == 0 else 0)
            values = [a << 16, b << 16, 0, c << 16, d << 16, 0, 0, 0, 1 << 30]
            data[matrix:matrix + 36] = struct.pack('>9i', *values)
walk(0, len(data))
open(name, 'wb').write(data)
PY
}

# The stored frames, moov at the end as a camera writes it.
ff -filter_complex "$frames" -map "[v]" "${h264[@]}" -t 2 -map_metadata -1 "${exact[@]}" "$out/upright.mp4"
# Turned by a quarter clockwise (a phone held upright), half, a quarter anticlockwise, mirrored.
for turn in "cw90 0 1 -1 0" "180 -1 0 0 -1" "ccw90 0 -1 1 0" "mirrored -1 0 0 1"; do
  set -- $turn
  cp "$out/upright.mp4" "$out/turned-$1.mp4"
  set_matrix "$out/turned-$1.mp4" "$2" "$3" "$4" "$5"
done

# A phone's video as it comes: the location twice (the QuickTime key and the user data), the
# maker, the model, the time, a title and a description, an audio track, a timecode track and
# a chapter.
printf ';FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/10\nSTART=0\nEND=10\ntitle=Chapter near the lake\n' >"$tmp/chapters.txt"
ff -filter_complex "$frames" "${tone[@]}" -i "$tmp/chapters.txt" -map "[v]" -map 0:a -map_chapters 1 \
  "${h264[@]}" -c:a aac -b:a 24k -t 2 -timecode 01:02:03:04 -map_metadata -1 "${exact[@]}" \
  -metadata "com.apple.quicktime.location.ISO6709=+55.7539+037.6208+150.000/" \
  -metadata "location=+55.7539+037.6208/" \
  -metadata "com.apple.quicktime.make=PhoneMaker" -metadata "com.apple.quicktime.model=Phone 12" \
  -metadata "com.apple.quicktime.creationdate=2024-06-01T18:30:05+0300" \
  -metadata "creation_time=2024-06-01T15:30:05Z" \
  -metadata "title=Вечер у озера" -metadata "description=Лодки на закате" \
  -metadata:s:v:0 "location=+55.7539+037.6208/" -metadata:s:a:0 "handler_name=Core Media Audio" \
  -movflags use_metadata_tags "$tmp/located.mov"
cp "$tmp/located.mov" "$out/located.mov"

# The same location as an Android phone keeps it in an MP4 (user data only), moov first.
ff -filter_complex "$frames" -map "[v]" "${h264[@]}" -t 2 -map_metadata -1 "${exact[@]}" \
  -metadata "location=-33.8688+151.2093/" -metadata "creation_time=2023-01-02T03:04:05Z" \
  -movflags +faststart "$out/located-android.mp4"

# HEVC, which only some browsers play.
ff -filter_complex "${frames%\[v\]},scale=64:32[v]" -map "[v]" -c:v libx265 -preset ultrafast -pix_fmt yuv420p \
  -x265-params "keyint=5:min-keyint=5:scenecut=0:bframes=0:log-level=none" -tag:v hvc1 -t 2 \
  -map_metadata -1 "${exact[@]}" "$out/hevc.mp4"

# An old camera's clip: MPEG-4 part 2 video and uncompressed sound, neither for a browser.
ff -filter_complex "$frames" -f lavfi -i "sine=frequency=440:sample_rate=4000:duration=0.5" \
  -map "[v]" -map 0:a -c:v mpeg4 -g 5 -bf 0 -q:v 5 -c:a pcm_u8 -t 2 -map_metadata -1 "${exact[@]}" "$out/camera.mov"

# A Live Photo's motion: a short QuickTime file whose content identifier is that of its still.
ff -filter_complex "$frames" "${tone[@]}" -map "[v]" -map 0:a "${h264[@]}" -c:a aac -b:a 24k -t 1.5 \
  -map_metadata -1 "${exact[@]}" \
  -metadata "com.apple.quicktime.content.identifier=9E1B5C2A-2F4D-4C8A-9B7E-1D2C3B4A5F60" \
  -metadata "com.apple.quicktime.location.ISO6709=+55.7539+037.6208+150.000/" \
  -movflags use_metadata_tags "$out/IMG_0001.MOV"

# Broken off: once before the moov at the end, once in the media data after a moov first.
size=$(stat -c %s "$out/upright.mp4")
head -c $((size * 6 / 10)) "$out/upright.mp4" >"$out/cut-before-moov.mp4"
ff -i "$out/upright.mp4" -c copy -map_metadata -1 "${exact[@]}" -movflags +faststart "$tmp/fast.mp4"
size=$(stat -c %s "$tmp/fast.mp4")
head -c $((size * 55 / 100)) "$tmp/fast.mp4" >"$out/cut-in-data.mp4"

ls -l "$out"
