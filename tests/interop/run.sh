#!/usr/bin/env bash
# Kestrova's example sender and receiver against GStreamer, FFmpeg and tshark, over veth. It needs root.
# usage: run.sh BUILD_FOLDER [CASE...]
#
# Every receiver listens before its sender starts and has room for the whole clip, so a busy machine makes a
# case slow, but does not make it fail. The clips, and what each case wrote, stay in BUILD_FOLDER/interop.
set -euo pipefail
here=$(realpath "$(dirname "$0")")
build=$(realpath "$1")
shift
source "$here/network.sh"

cases=(gstreamer_receives_video ffmpeg_receives_video gstreamer_receives_audio
    we_receive_gstreamer_video we_split_gstreamer_video we_receive_ffmpeg_audio
    tshark_reads_duplicate_video tshark_reads_audio)
[ $# -eq 0 ] || cases=("$@")

group=239.21.10.1
blue_group=239.21.10.2
port=50000
socket_buffer=$((64 << 20))

# The clips last over a second, which takes each stream past a point where it is set to the clock anew.
width=640 height=96 frames=30
video_packets=$((frames * height * 2))
audio_packets=1200

ffmpeg=(ffmpeg -nostdin -hide_banner -loglevel warning -y)
gstreamer=(gst-launch-1.0 --quiet)

# ---- What is sent ----

# FFmpeg makes the clips and packs the pictures, so that no side's idea of a format is checked against itself.
# Every bit of a sample is in use, and no two rows or frames are alike.
make_clips() {
    local luma='mod(X*X*7+X*Y*3+Y*131+N*17,1024)' cb='mod(X*37+Y*Y+N*101,1024)' cr='mod(X*Y+X*11+N*N,1024)'
    "${ffmpeg[@]}" -f lavfi -i "nullsrc=s=${width}x$height:r=25,format=yuv422p10le,geq='$luma':'$cb':'$cr'" \
        -frames:v "$frames" -f rawvideo pictures.planar -frames:v "$frames" -c:v bitpacked -f rawvideo pictures.packed
    "${ffmpeg[@]}" -f lavfi -i "anoisesrc=r=48000:seed=1[l];anoisesrc=r=48000:seed=2[r];[l][r]join" \
        -t "${audio_packets}ms" -f s24be samples.packed
    [ "$(stat -c %s pictures.packed)" -eq $((frames * height * width * 5 / 2)) ]
    [ "$(stat -c %s samples.packed)" -eq $((audio_packets * 48 * 2 * 3)) ]
}

sdp_session() { printf '%s\n' v=0 "o=- 1 1 IN IP4 $our_red" s=Interop 't=0 0' "$@"; }

# sdp_media KIND SOURCE DESTINATION[/TTL] [LINE...]
sdp_media() {
    printf '%s\n' "m=$1 $port RTP/AVP 96" "c=IN IP4 $3" "a=source-filter: incl IN IP4 ${3%/*} $2" "${@:4}"
    if [ "$1" = audio ]; then
        printf '%s\n' 'a=rtpmap:96 L24/48000/2' a=ptime:1
    else
        echo 'a=rtpmap:96 raw/90000'
        echo "a=fmtp:96 sampling=YCbCr-4:2:2; width=$width; height=$height; exactframerate=25; depth=10;" \
            'TCS=SDR; colorimetry=BT709; PM=2110GPM; SSN=ST2110-20:2017; TP=2110TPN'
    fi
}

make_sdps() {
    { sdp_session; sdp_media video "$our_red" "$group/16"; } >video.sdp
    { sdp_session; sdp_media audio "$our_red" "$group/9"; } >audio.sdp
    { sdp_session; sdp_media audio "$our_red" "$their_red"; } >unicast_audio.sdp
    {
        sdp_session 'a=group:DUP red blue'
        sdp_media video "$our_red" "$group/23" a=mid:red
        sdp_media video "$our_blue" "$blue_group/47" a=mid:blue
    } >duplicate.sdp
}

# ---- They receive ----

# send_to_tool SDP CLIP DESTINATION TOOL...: the tool ends by itself when it has the clip.
send_to_tool() {
    in_theirs "${@:4}" &
    wait_for they_listen "$3" "$port"
    in_ours "$build/bin/kestrova_send" --input "$2" "$1"
    wait $!
}

gstreamer_receives_video() {
    local caps="application/x-rtp,media=video,clock-rate=90000,encoding-name=RAW,sampling=YCbCr-4:2:2"
    caps+=",depth=(string)10,width=(string)$width,height=(string)$height,colorimetry=BT709-2"
    send_to_tool ../video.sdp ../pictures.packed "$group" "${gstreamer[@]}" \
        udpsrc address="$group" port="$port" buffer-size="$socket_buffer" num-buffers="$video_packets" caps="$caps" \
        ! rtpvrawdepay ! videoconvert dither=none chroma-mode=none matrix-mode=none \
        ! video/x-raw,format=I422_10LE ! filesink location=received
    cmp received ../pictures.planar
}

ffmpeg_receives_video() {
    send_to_tool ../video.sdp ../pictures.packed "$group" env LD_PRELOAD="$build/interop/deep_sockets.so" \
        "${ffmpeg[@]}" -protocol_whitelist file,udp,rtp -buffer_size "$socket_buffer" -listen_timeout "$patience" \
        -probesize 32 -threads 1 -i ../video.sdp -fps_mode passthrough -frames:v "$frames" -f rawvideo received
    cmp received ../pictures.planar
}

gstreamer_receives_audio() {
    send_to_tool ../unicast_audio.sdp ../samples.packed "$their_red" "${gstreamer[@]}" \
        udpsrc address="$their_red" port="$port" buffer-size="$socket_buffer" num-buffers="$audio_packets" \
        caps=application/x-rtp,media=audio,clock-rate=48000,encoding-name=L24,channels=2 \
        ! rtpL24depay ! filesink location=received
    cmp received ../samples.packed
}

# ---- We receive ----

# start_receiver CLIP DESTINATION [OPTION...]
start_receiver() {
    : >receiver.log
    in_ours "$build/bin/kestrova_receive" --seconds "$patience" --bytes "$(stat -c %s "$1")" --output received \
        "${@:3}" "$our_red" "$2" "$port" >>receiver.log &
    wait_for grep -q listening receiver.log
}

# finish_receiver CLIP
finish_receiver() {
    wait $! || { cat receiver.log; return 1; }
    cmp received "$1"
}

# receive_from_gstreamer [OPTION...]: GStreamer fills each packet, so it has parts of one or two wide rows, and
# of up to three narrow ones. The same bytes serve as pictures of both shapes.
receive_from_gstreamer() {
    local narrowing
    for narrowing in 1 2; do
        start_receiver ../pictures.packed "$group" --video "$@"
        in_theirs "${gstreamer[@]}" filesrc location=../pictures.packed \
            ! rawvideoparse format=uyvp width=$((width / narrowing)) height=$((height * narrowing)) framerate=25/1 \
            ! rtpvrawpay ! udpsink host="$group" port="$port" auto-multicast=false
        finish_receiver ../pictures.packed
        grep " $frames markers" receiver.log
    done
}

we_receive_gstreamer_video() { receive_from_gstreamer --source "$their_red"; }
we_split_gstreamer_video() { receive_from_gstreamer --split; }

we_receive_ffmpeg_audio() {
    start_receiver ../samples.packed "$our_red" --split
    in_theirs "${ffmpeg[@]}" -re -f s24be -ar 48000 -ac 2 -i ../samples.packed -c:a pcm_s24be \
        -f rtp "rtp://$our_red:$port"
    finish_receiver ../samples.packed
}

# ---- On the wire ----

# capture PACKETS SENDER_ARGUMENT...
capture() {
    : >dumpcap.log
    in_theirs dumpcap -q -f udp -B 32 -i red -i blue -c "$1" -w - >capture.pcapng 2>>dumpcap.log &
    wait_for grep -q '^File:' dumpcap.log
    in_ours "$build/bin/kestrova_send" "${@:2}"
    wait $!
}

# fields FILTER FIELD...: a line for each captured packet that passes the filter.
fields() {
    local filter=$1
    shift
    tshark -n -r capture.pcapng -o ip.check_checksum:TRUE -o udp.check_checksum:TRUE -d "udp.port==$port,rtp" \
        -Y "$filter" -T fields -E separator=/s "${@/#/-e}"
}

# expect_paths LINE...: for each path its packets, link, MAC, source, group, DSCP, ECN and TTL. Only packets
# count that are whole RTP with two good checksums, and in which tshark finds nothing to remark on.
expect_paths() {
    fields 'rtp.version == 2 && ip.checksum.status == "Good" && udp.checksum.status == "Good" &&
            !_ws.malformed && !(_ws.expert.severity >= "Note")' \
        frame.interface_name eth.dst ip.src ip.dst ip.dsfield.dscp ip.dsfield.ecn ip.ttl |
        sort | uniq -c | sed 's/^ *//' | diff <(printf '%s\n' "$@" | sort) -
}

# expect_sequence LINK PACKETS_PER_FRAME TICKS_PER_FRAME MARKER: no gap in the sequence numbers, a timestamp
# that steps with each frame, and MARKER on a frame's last packet only.
expect_sequence() {
    fields "frame.interface_name == \"$1\"" rtp.seq rtp.timestamp rtp.marker |
        awk -v packets="$2" -v ticks="$3" -v marker="$4" '
            NR == 1 { sequence = $1; timestamp = $2 }
            $1 != (sequence + NR - 1) % 2^16 || $2 != (timestamp + int((NR - 1) / packets) * ticks) % 2^32 ||
                ($3 == 1 || $3 == "True") != (marker && NR % packets == 0) { print "packet", NR, "has", $0; exit 1 }
            END { if (NR == 0) exit 1 }'
}

tshark_reads_duplicate_video() {
    capture $((2 * video_packets)) --dscp 34 --ecn 2 --input ../pictures.packed ../duplicate.sdp
    expect_paths "$video_packets red 01:00:5e:15:0a:01 $our_red $group 34 2 23" \
        "$video_packets blue 01:00:5e:15:0a:02 $our_blue $blue_group 34 2 47"
    expect_sequence red $((video_packets / frames)) 3600 1
    fields 'frame.interface_name == "red"' udp.payload >red.payloads
    fields 'frame.interface_name == "blue"' udp.payload >blue.payloads
    cmp red.payloads blue.payloads
}

tshark_reads_audio() {
    capture "$audio_packets" --dscp 46 --ecn 1 --input ../samples.packed ../audio.sdp
    expect_paths "$audio_packets red 01:00:5e:15:0a:01 $our_red $group 46 1 9"
    expect_sequence red 1 48 0
}

# ---- The run ----

# run_case NAME: in a folder and a shell of its own, which stops at the first command that fails.
run_case() {
    mkdir "$1"
    (cd "$1" && exec >log 2>&1; "$1") &
    if wait $!; then
        echo "ok      ${1//_/ }"
    else
        echo "FAILED  ${1//_/ }"
        sed 's/^/        /' "$1/log"
        failures=$((failures + 1))
    fi
    end_processes
}

rm -rf "$build/interop"
mkdir "$build/interop"
cd "$build/interop"
export GST_REGISTRY=$PWD/gstreamer.registry

trap 'jobs -rp | xargs -r kill 2>/dev/null || true; remove_network' EXIT
trap 'exit 1' HUP INT TERM PIPE
cc -shared -fPIC -o deep_sockets.so "$here/deep_sockets.c"
make_network
make_clips
make_sdps

failures=0
for name in "${cases[@]}"; do
    run_case "$name"
done
echo "$((${#cases[@]} - failures)) of ${#cases[@]} cases passed"
[ "$failures" -eq 0 ]
