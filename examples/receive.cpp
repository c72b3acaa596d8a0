// Receives one flow of RTP and counts what is missing. Most calls of the library are in common/receiver.cpp.
#include "common/output_file.h"
#include "common/program.h"
#include "common/receiver.h"
#include "common/stop_signal.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>

using namespace example;

namespace {

// The defaults named here are set in receive_flow, and the options are listed again in main; a
// change to one has to be made in all.
constexpr const char* help = R"(usage: kestrova_receive [OPTION...] INTERFACE_ADDRESS DESTINATION_ADDRESS PORT

Receives the RTP packets that are sent to a multicast group, or to the interface's own address, and a port.
Name the interface in the environment variable NIBX_INTERFACES (opening it needs CAP_NET_RAW). 127.0.0.1 is
the adapter's in-process wire, which carries nothing from another process, so kestrova_send cannot reach it.
It fails when nothing comes, or a packet is missing, out of order or damaged: cut short, not RTP version 2,
or without media that its headers account for.

  --source ADDRESS   take only this sender's packets
  --video            the flow is uncompressed video (ST 2110-20, RFC 4175), with row headers
  --split            have the adapter split the headers off: with --video, wherever they end; or else 12 bytes
  --output FILE      write the pictures or samples there, without any header
  --seconds N        stop after so long (default 10)
  --bytes N          stop after so many bytes of pictures or samples, and fail if they do not come

Ctrl-C (SIGINT) or SIGTERM stops it as the end of --seconds does, with the counts so far and what came in
--output; it then exits 130 or 143. A second one ends it at once.

The library's log has only errors, on the console and in no file. KESTROVA_LOG_LEVEL sets another level (1
for all but tracing), and KESTROVA_LOG_FILE names a file (./receive.log, say) that receives it too.
)";

/// What an Ethernet frame of the usual size holds.
constexpr uint16_t most_udp_bytes = 1472;
/// ST 2110-20 allows three row headers in a packet, and the dynamic split pads to that.
constexpr uint16_t most_video_header_bytes = video_header_size + 2 * row_header_size;

/// Packets that stop for longer than this before the end are said to have stopped.
constexpr std::chrono::milliseconds long_silence{100};

ReceiverOptions receiver_options(const CommandLine& line)
{
    // The bounds given here are those of uint16_t without zero, so the cast loses nothing.
    const auto port = static_cast<uint16_t>(whole_number(line.operands[2], "a port", "PORT", 1, UINT16_MAX));
    // Without --split a whole packet, headers included, has to fit in the payload. 1472 is 1500
    // less 20 bytes of IPv4 header and 8 of UDP.
    ReceiverOptions options{.device = socket_address(line.operands[0], port),
                            .flow = {.local_addr = socket_address(line.operands[1], port),
                                     .remote_addr = socket_address(
                                         line.has("--source") ? line.options.at("--source") : "0.0.0.0")},
                            .payload_size = most_udp_bytes};
    // A header_size other than zero is what receive_flow later takes as the sign of a split. Video
    // gets room for the longest headers, since their length varies from packet to packet; anything
    // else is cut at the fixed RTP header.
    if (line.has("--split")) {
        options.dynamic_split = line.has("--video");
        options.header_size = options.dynamic_split ? most_video_header_bytes : rtp_header_size;
    }
    return options;
}

/// The configuration goes when the library is cleaned up.
void configure_dynamic_split(const sockaddr_in& address)
{
    kvn_device_iface device;
    check(kvn_retrieve_device_iface_v1(&device, &address), "find the device");
    const kvn_device_config config{KVX_DEV_CONFIG_RTP_SMPTE_2110_20_DYNAMIC_HDS_CONFIG};
    check(kvn_apply_device_config_v1(&device, &config), "configure the device");
}

int receive_flow(const CommandLine& line)
{
    const ReceiverOptions options = receiver_options(line);
    const bool is_video = line.has("--video");
    const std::chrono::duration<double> duration{line.number("--seconds", 10, "a number of seconds")};
    // Zero means no limit: the loop then ends by time or signal alone, and the check for too few
    // bytes below cannot fail.
    const uint64_t wanted_bytes = line.whole("--bytes", 0, "a count of bytes", 1'000'000'000'000'000);
    std::optional<OutputFile> output;
    if (line.has("--output"))
        output.emplace(line.options.at("--output"));

    // Declared before the receiver, so it is destroyed after it: the stream is gone before the
    // library is.
    const Library library;
    require_device(line.operands[0]);
    // Has to come after the library is started and before the receiver is made, whose stream
    // relies on this split.
    if (options.dynamic_split)
        configure_dynamic_split(options.device);
    Receiver receiver{options};
    // Only now is what the file held replaced: a run that fails before it listens leaves it as it was.
    if (output)
        output->begin();
    // Flushed at once, because output to a pipe is otherwise held in a buffer, and a script that
    // waits for this word before it starts a sender would wait on.
    std::puts("listening");
    std::fflush(stdout);

    SequenceCounter sequence{is_video};
    uint64_t packets = 0, markers = 0, damaged = 0, bytes = 0;
    // Unsplit packets come whole in the payload, so the headers are read from its front and
    // media_of finds what follows them.
    const auto on_packet = [&](const Packet& packet) {
        const bool is_split = options.header_size != 0;
        const Bytes header = is_split ? packet.header : packet.payload;
        const Bytes media = is_split ? packet.payload : media_of(packet.payload, is_video);
        const std::optional<uint32_t> number = sequence_of(header, is_video);
        ++packets;
        // The dynamic split cuts wherever video's headers would end, whatever the packet holds.
        if (packet.is_cut || !number || media.empty() ||
            (is_split && is_video && !rows_account_for(header, media.size()))) {
            // A damaged packet counts among the packets but gives the sequence no number, adds no
            // bytes and leaves nothing in the output.
            ++damaged;
            return;
        }
        // The place is not used: media is written as it arrives, so a packet that is out of order
        // lands out of order in the file too.
        sequence.place(*number, timestamp_of(header));
        markers += has_marker(header);
        bytes += media.size();
        if (output)
            output->write(media.data(), media.size());
    };
    using Clock = std::chrono::steady_clock;
    // A steady clock, so that setting the host's time neither shortens nor lengthens the run. It
    // starts once the receiver is listening, not with the program.
    const auto start = Clock::now();
    Clock::time_point first_came, last_came;
    // Checked between chunks, not packets, so the bytes can pass the number asked for by up to the
    // rest of a chunk, and all of them are kept.
    while (Clock::now() - start < duration && (wanted_bytes == 0 || bytes < wanted_bytes) &&
           stop_signal() == 0) {
        const uint64_t packets_before = packets;
        // With no chunk ready it naps instead of spinning, then goes through the conditions again,
        // so a silent flow still ends on time or on a signal.
        if (!receiver.receive_chunk(on_packet)) {
            nap();
            continue;
        }
        // These are the times at which chunks were handled, not the arrival times of packets, so
        // the report below is only as fine as a chunk.
        last_came = Clock::now();
        if (packets_before == 0)
            first_came = last_came;
    }
    // Taken before the file is closed, or a slow disk would count as silence of the sender.
    const auto end = Clock::now();
    if (output)
        output->close();

    std::printf("%" PRIu64 " packets, %" PRIu64 " markers, %" PRIu64 " bytes of media; ", packets, markers,
                bytes);
    std::printf("%" PRIu64 " missing, %" PRIu64 " out of order, %" PRIu64 " damaged\n", sequence.missing(),
                sequence.out_of_order(), damaged);
    // The times mean something only once a packet has come. In a run of 10 s, a last chunk at 9.95
    // s passes without a word, while one at 9.2 s is reported as 0.80 s before the end.
    if (packets != 0 && end - last_came >= long_silence) {
        const auto seconds = [](Clock::duration span) { return std::chrono::duration<double>(span).count(); };
        std::printf("the last packet came %.2f s after the first, and %.2f s before the end\n",
                    seconds(last_came - first_came), seconds(end - last_came));
    }
    // The counts go out before any error, so the two keep their order where stdout and stderr
    // share a destination.
    std::fflush(stdout);
    const std::string flow = line.operands[1] + ":" + line.operands[2];
    // The first reason that fits is the only one given, from the broadest down: nothing came, too
    // little came, or what came had gaps or damage. The file is already closed by then, so a
    // failed run keeps what it wrote.
    if (packets == 0) {
        std::fprintf(stderr,
                     "error: nothing came to %s. Does the sender send to that address and port, and from the "
                     "--source, if one is given? A sender in another process on 127.0.0.1 never reaches this "
                     "one: that wire carries packets only within one process.\n",
                     flow.c_str());
        return 1;
    }
    if (bytes < wanted_bytes) {
        std::fprintf(stderr, "error: %" PRIu64 " of the %" PRIu64 " bytes asked for came to %s\n", bytes,
                     wanted_bytes, flow.c_str());
        return 1;
    }
    if (sequence.missing() + sequence.out_of_order() + damaged != 0) {
        std::fprintf(stderr, "error: packets to %s were missing, out of order or damaged\n", flow.c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // receive_flow takes the operands by position, so their order here matters. The third list
    // holds options that are followed by a value, and the fourth those that stand alone.
    const Syntax syntax{help,
                        {"INTERFACE_ADDRESS", "DESTINATION_ADDRESS", "PORT"},
                        {"--source", "--output", "--seconds", "--bytes"},
                        {"--video", "--split"}};
    return run_program(argc, argv, syntax, receive_flow);
}
