// Sends the stream that an SDP file describes. The calls of the library are in common/sender.cpp.
#include "common/program.h"
#include "common/sender.h"
#include "common/stop_signal.h"
#include "common/test_signal.h"

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>

using namespace example;

namespace {

constexpr const char* help = R"(usage: kestrova_send [OPTION...] FILE.sdp

Sends the first stream of an SDP file, on both paths if it has a duplicate: progressive 4:2:2 10-bit video
(ST 2110-20) or L24 audio (ST 2110-30). It leaves from the address in the SDP's a=source-filter.

127.0.0.1 is the adapter's in-process wire: what is sent there reaches only a receiver in the same process,
never kestrova_receive or any other program. To reach them, send from the address of a real interface, and
name that interface in the environment variable NIBX_INTERFACES (opening it needs CAP_NET_RAW).

  --seconds N    how long to send the test picture or the tone (default 10)
  --input FILE   send this instead, once: pictures or samples, packed as they are in the packets. It must
                 hold at least one picture, or one packet of audio; a part left over at its end is not sent
  --dscp N       the code point (default 0)
  --ecn N        the ECN bits (default 0)

Ctrl-C (SIGINT) or SIGTERM stops it as the end of --seconds does, with the count of packets sent so far; it
then exits 130 or 143. A second one ends it at once.

The library's log has only errors, on the console and in no file. KESTROVA_LOG_LEVEL sets another level (1
for all but tracing), and KESTROVA_LOG_FILE names a file (./send.log, say) that receives it too.
)";

constexpr const char* in_process_note =
    "note: sending on 127.0.0.1, the adapter's in-process wire: no other process can receive it\n";

/// How many whole frames the file holds. There must be one.
uint64_t frames_in_file(const std::string& path, const Format& format)
{
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(path, error);
    if (error)
        throw std::runtime_error{"could not read " + path + ": " + error.message()};
    const uint64_t frames = size / format.frame_size();
    if (frames == 0)
        throw std::runtime_error{path + " holds " + std::to_string(size) + " bytes, less than one " +
                                 (format.is_video() ? "picture" : "packet of audio") +
                                 " of this SDP, which takes " + std::to_string(format.frame_size()) +
                                 " bytes"};
    return frames;
}

int send_stream(const CommandLine& line)
{
    const Format format = read_sdp_file(line.operands[0]);
    uint64_t frames = format.frames_in(line.number("--seconds", 10, "a number of seconds"));
    Source source = test_signal(format);

    std::ifstream input;
    if (line.has("--input")) {
        const std::string& path = line.options.at("--input");
        frames = frames_in_file(path, format);
        input.open(path, std::ios::binary);
        if (!input)
            throw std::runtime_error{"could not open " + path};
        source = [&](uint64_t, std::span<uint8_t> payloads) {
            if (!input.read(reinterpret_cast<char*>(payloads.data()), std::ssize(payloads)))
                throw std::runtime_error{"could not read " + path};
        };
    }

    const Library library;
    bool is_in_process = false;
    for (const std::string& ip : source_addresses(format.sdp)) {
        if (ip.empty())
            continue;
        require_device(ip);
        is_in_process |= socket_address(ip).sin_addr.s_addr == htonl(INADDR_LOOPBACK);
    }
    Sender sender{format, source, frames,
                  static_cast<uint8_t>(line.whole("--dscp", 0, "a code point", KVX_MAX_DSCP)),
                  static_cast<uint8_t>(line.whole("--ecn", 0, "ECN bits", KVX_MAX_ECN))};
    // The note comes once the first chunk is on its way, so that whoever waits for it knows the stream is on.
    while (!sender.is_done() && stop_signal() == 0) {
        if (!sender.send_chunk())
            nap();
        else if (is_in_process && sender.committed_packets() == format.packets_per_chunk)
            std::fputs(in_process_note, stderr);
    }
    // What was committed leaves before the sender is gone.
    std::printf("%" PRIu64 " packets to %s:%d, %" PRIu64 " late frames\n", sender.committed_packets(),
                format.destination_ip.c_str(), format.port, sender.late_frames());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    return run_program(argc, argv, {help, {"FILE.sdp"}, {"--seconds", "--input", "--dscp", "--ecn"}},
                       send_stream);
}
