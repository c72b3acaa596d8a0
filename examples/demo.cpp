// Sends a picture and a tone, receives both with header/data split, and compares every byte.
#include "common/output_file.h"
#include "common/program.h"
#include "common/receiver.h"
#include "common/sender.h"
#include "common/stop_signal.h"
#include "common/test_signal.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

using namespace example;

namespace {

constexpr const char* help = R"(usage: kestrova_demo [OPTION...] VIDEO.sdp AUDIO.sdp

Sends a moving test picture and a tone on 127.0.0.1, receives both, and checks every byte. It fails if a
packet is lost or wrong. The library's errors come on the console; set KESTROVA_LOG_FILE to keep its log in that
file instead.

  --seconds N      how long to send (default 5)
  --picture FILE   write there, as a PNG, the last frame whose every packet came as it was sent. FILE is
                   left as it was if no frame did, or if the demo fails before its end

Ctrl-C (SIGINT) or SIGTERM stops it as the end of its time does, with the counts so far and the --picture; it
then exits 130 or 143. A second one ends it at once.
)";

ReceiverOptions receiver_options(const Format& format)
{
    const uint64_t in_sender = (format.frames_in(Sender::buffered_seconds) + 1) * format.packets_per_frame;
    return {.device = socket_address(format.source_ip, format.port),
            .flow = {.local_addr = socket_address(format.destination_ip, format.port),
                     .remote_addr = socket_address(format.source_ip)},
            .header_size = format.header_size,
            .payload_size = format.payload_size,
            .capacity_in_packets = static_cast<uint32_t>(in_sender * 3 / 2)};
}

/// One stream, sent and received. The receiver holds more than the sender and is emptied before each chunk is
/// sent, so whichever thread is held up, and for however long, the stream is only late.
class RoundTrip {
public:
    /// Makes the streams, and nothing of the checks' own: see start().
    RoundTrip(const Format& format, double seconds)
        : format_{format},
          frames_{format.frames_in(seconds)},
          sender_{format, test_signal(format), frames_},
          receiver_{receiver_options(format)}
    {}

    /// Takes the buffers that the checks need, once every stream of the demo is made. A stream is weighed
    /// against the room that the host, or the process's control group, has left, which counts what the
    /// process already holds: a buffer taken before the last stream leaves that stream less, and where the
    /// buffer itself does not fit, the kernel ends the process, where the library would have refused the
    /// stream with its figures.
    void start()
    {
        signal_ = test_signal(format_);
        expected_header_.resize(format_.header_size);
        expected_chunk_.resize(format_.chunk_size());
    }

    /// False when there was nothing to do.
    bool step()
    {
        bool received = false;
        while (receiver_.receive_chunk([this](const Packet& packet) { verify(packet); }))
            received = true;
        return sender_.send_chunk() || received;
    }

    bool is_done() const { return saw_last_packet_; }
    /// From now on only the packets before the last one that came count as lost.
    void stop_early() { is_stopped_ = true; }
    uint64_t frames() const { return received_ / format_.packets_per_frame; }
    uint64_t percent() const { return 100 * received_ / packet_count(); }
    uint64_t lost() const
    {
        const uint64_t due = is_stopped_ ? reached_ : packet_count();
        return due - std::min(received_, due);
    }
    uint64_t wrong() const { return wrong_ + sequence_.out_of_order(); }
    /// The last frame whose every packet came, in order and as it was sent. Empty when none did.
    std::optional<uint64_t> last_whole_frame() const { return last_whole_frame_; }

    void print_summary(const char* name) const
    {
        const double bits = 8.0 * double(received_) * (format_.header_size + format_.payload_size);
        const double megabits = last_ns_ > first_ns_ ? 1000 * bits / double(last_ns_ - first_ns_) : 0;
        std::printf("%-6s %7s %10" PRIu64 " %9.1f %6" PRIu64 " %6" PRIu64 "\n", name,
                    format_.is_video() ? std::to_string(frames()).c_str() : "-", received_, megabits, lost(),
                    wrong());
    }

private:
    uint64_t packet_count() const { return frames_ * format_.packets_per_frame; }

    void verify(const Packet& packet)
    {
        last_ns_ = packet.arrival_ns;
        if (received_++ == 0)
            first_ns_ = last_ns_;
        if (packet.is_cut || packet.header.size() != format_.header_size ||
            packet.payload.size() != format_.payload_size) {
            ++wrong_;
            return;
        }

        const std::optional<uint32_t> sequence = sequence_of(packet.header, format_.is_video());
        if (!sequence) {
            ++wrong_;
            return;
        }
        const std::optional<uint64_t> place = sequence_.place(*sequence, timestamp_of(packet.header));
        // One that would come before the first is counted out of order.
        if (!place)
            return;
        const uint64_t number = *place;
        sender_.packetizer().write_header(number, expected_header_.data());
        if (const uint64_t chunk = number / format_.packets_per_chunk; chunk != expected_chunk_number_)
            signal_(expected_chunk_number_ = chunk, expected_chunk_);
        const uint8_t* payload = &expected_chunk_[number % format_.packets_per_chunk * format_.payload_size];
        const bool is_right =
            std::equal(packet.header.begin(), packet.header.end(), expected_header_.begin()) &&
            std::equal(packet.payload.begin(), packet.payload.end(), payload);
        wrong_ += !is_right;

        note_for_the_picture(number, is_right);
        reached_ = std::max(reached_, number + 1);
        saw_last_packet_ |= number + 1 == packet_count();
    }

    /// The picture is the last frame that came whole, as it was sent: all its packets right, one after
    /// another from its first, so that a stop at any time leaves one. Its number is all that is kept, and the
    /// frame is made anew from the test signal once the streams are gone, since each of its packets was
    /// compared with what the signal makes. A frame with a wrong packet is never the picture.
    void note_for_the_picture(uint64_t number, bool is_right)
    {
        if (const uint64_t frame = number / format_.packets_per_frame; frame != frame_in_progress_) {
            frame_in_progress_ = frame;
            right_in_a_row_ = 0;
        }
        // A packet that is missing, wrong, repeated or out of order breaks the row for the rest of its frame.
        const bool is_next = is_right && number % format_.packets_per_frame == right_in_a_row_;
        right_in_a_row_ = is_next ? right_in_a_row_ + 1 : broken_row;
        if (right_in_a_row_ == format_.packets_per_frame)
            last_whole_frame_ = frame_in_progress_;
    }

    const Format& format_;
    uint64_t frames_;
    // The sender first: a stream that the host cannot hold is refused before the receiver, which holds more,
    // has taken its memory.
    Sender sender_;
    Receiver receiver_;
    Source signal_;
    std::vector<uint8_t> expected_header_;
    std::vector<uint8_t> expected_chunk_;
    uint64_t expected_chunk_number_ = UINT64_MAX;
    uint64_t frame_in_progress_ = UINT64_MAX;
    uint32_t right_in_a_row_ = 0;
    /// No packet's place in its frame, and no frame's count of packets.
    static constexpr uint32_t broken_row = UINT32_MAX;
    std::optional<uint64_t> last_whole_frame_;
    SequenceCounter sequence_{format_.is_video()};
    uint64_t received_ = 0;
    uint64_t wrong_ = 0;
    uint64_t first_ns_ = 0;
    uint64_t last_ns_ = 0;
    /// One more than the number of the last packet that came.
    uint64_t reached_ = 0;
    bool saw_last_packet_ = false;
    bool is_stopped_ = false;
};

void run_to_the_end(RoundTrip& video, RoundTrip& audio)
{
    // Naps are counted, not seconds, so that time in which the process did not run is not held against it.
    constexpr int most_naps_in_a_row = 10'000;
    uint64_t shown_percent = 0;
    for (int naps = 0;
         !(video.is_done() && audio.is_done()) && naps < most_naps_in_a_row && stop_signal() == 0;) {
        const bool video_moved = video.step();
        const bool audio_moved = audio.step();
        naps = video_moved || audio_moved ? 0 : naps + 1;
        if (naps != 0)
            nap();
        if (video.percent() >= shown_percent + 20) {
            shown_percent += 20;
            std::printf("%5" PRIu64 "%%  %" PRIu64 " frames checked\n", shown_percent, video.frames());
            std::fflush(stdout);
        }
    }
}

/// A frame as the sender made it: the test signal's chunks of it, one after another.
std::vector<uint8_t> sent_frame(const Format& format, uint64_t frame)
{
    const Source signal = test_signal(format);
    std::vector<uint8_t> payloads(format.frame_size());
    for (uint32_t i = 0; i < format.chunks_per_frame(); ++i)
        signal(frame * format.chunks_per_frame() + i,
               {&payloads[size_t{i} * format.chunk_size()], format.chunk_size()});
    return payloads;
}

void write_png(const std::string& path, const Format& format, std::optional<uint64_t> frame)
{
    if (!frame) {
        std::printf("No frame came whole, so no picture was written to %s.\n", path.c_str());
        return;
    }
    const std::vector<uint8_t> rgb = to_rgb(sent_frame(format, *frame));
    WholeFile file{path};
    constexpr int components = 3;
    const auto write = [](void* context, void* data, int size) {
        static_cast<WholeFile*>(context)->write(data, static_cast<size_t>(size));
    };
    if (!stbi_write_png_to_func(write, &file, int(format.width), int(format.height), components, rgb.data(),
                                0))
        throw std::runtime_error{"could not make the picture for " + path};
    file.commit();
    std::printf("The last frame received is in %s.\n", path.c_str());
}

int run_demo(const CommandLine& line)
{
    const Format picture = read_sdp_file(line.operands[0]);
    const Format tone = read_sdp_file(line.operands[1]);
    if (!picture.is_video() || tone.is_video())
        throw std::runtime_error{"the first SDP must describe video, and the second audio"};
    const double seconds = line.number("--seconds", 5, "a number of seconds");
    std::optional<std::string> picture_file;
    if (line.has("--picture")) {
        picture_file = line.options.at("--picture");
        WholeFile::check(*picture_file);
    }

    // The demo's own lines are the story; with a log file, the library's lines go there instead of the
    // errors.
    if (std::getenv("KESTROVA_LOG_FILE")) {
        set_default_env("KESTROVA_DISABLE_STDOUT_LOG=1");
        set_default_env("KESTROVA_LOG_LEVEL=2");
    }
    const Library library;
    std::printf("Kestrova %s: sending and receiving for %g s on %s\n", kvx_get_version_string(), seconds,
                picture.source_ip.c_str());
    std::printf("  ST 2110-20  %ux%u at %.4g frames/s, 4:2:2, 10 bits\n", picture.width, picture.height,
                double(picture.rate_numerator) / double(picture.rate_denominator));
    std::printf("  ST 2110-30  %u channels at %u Hz, 24 bits\n\n", tone.channels, tone.clock_rate);
    std::fflush(stdout);

    bool is_intact = false;
    std::optional<uint64_t> last_frame;
    {
        // All four streams are made before the checks take their buffers, and their memory is given back
        // before the picture takes its own.
        RoundTrip video{picture, seconds};
        RoundTrip audio{tone, seconds};
        video.start();
        audio.start();
        run_to_the_end(video, audio);
        const bool is_stopped = stop_signal() != 0;
        if (is_stopped) {
            video.stop_early();
            audio.stop_early();
        }

        std::printf("\n%-6s %7s %10s %9s %6s %6s\n", "", "frames", "packets", "Mbit/s", "lost", "wrong");
        video.print_summary("video");
        audio.print_summary("audio");
        is_intact = video.lost() + video.wrong() + audio.lost() + audio.wrong() == 0;
        if (!is_intact)
            std::puts("\nFAILED: packets were lost or wrong.");
        else
            std::puts(is_stopped ? "\nStopped early. Every byte that came was as it was sent."
                                 : "\nEvery byte arrived as it was sent.");
        last_frame = video.last_whole_frame();
    }
    if (picture_file)
        write_png(*picture_file, picture, last_frame);
    return is_intact ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    return run_program(argc, argv, {help, {"VIDEO.sdp", "AUDIO.sdp"}, {"--seconds", "--picture"}}, run_demo);
}
