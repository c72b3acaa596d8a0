// 1080p60 streams that are sent and received in real time: one thread feeds them all, and one reads them all.
#include "bench/rows/rows.h"
#include "core/format_text.h"

#include "bench/harness/captures.h"
#include "bench/harness/measure.h"
#include "bench/harness/veth.h"
#include "bench/streams/library.h"
#include "bench/streams/receiver.h"
#include "bench/streams/video_stream.h"
#include "bench/yardsticks/paced_loop.h"

#include <future>
#include <list>
#include <sys/sysinfo.h>

namespace kestrova::bench {
namespace {

/// As long as the senders' buffers last.
constexpr uint32_t receiver_capacity = 32768;

struct Outcome {
    uint64_t packets = 0;
    uint64_t lost = 0;
    uint64_t late_frames = 0;

    /// An adapter that cannot keep up loses nothing on the in-process wire: it falls behind.
    bool holds() const { return lost == 0 && late_frames == 0; }
};

// Pairs each sender with a receiver on the same flow number, then runs all pairs from one start
// time. Sending has a thread of its own, while the thread that calls run does the receiving.
class Streams {
public:
    Streams(uint32_t count, const char* from_ip, const char* to_ip)
    {
        for (uint32_t flow = 0; flow < count; ++flow) {
            receivers_.emplace_back(
                ReceiverOptions{.device_ip = to_ip, .first_flow = flow, .capacity = receiver_capacity});
            senders_.emplace_back(memories_.emplace_back(VideoSender::buffered_frames, Headers::apart),
                                  from_ip, flow);
        }
    }

    Outcome run(uint64_t frames)
    {
        const uint64_t start_ns = start_soon_ns();
        for (VideoSender& sender : senders_)
            sender.start(start_ns, frames);
        std::future<void> sending = std::async(std::launch::async, [this] { send(); });
        receive_while(sending);
        // Throws here whatever send threw on its thread, so a run that failed that way yields no
        // outcome.
        sending.get();

        Outcome outcome{.packets = frames * packets_per_frame * senders_.size()};
        // Counts down from everything that was due: for 8 streams of 1800 frames, 62,208,000
        // packets less each receiver's good ones. Whatever a receiver does not call good is thus
        // lost.
        outcome.lost = outcome.packets;
        for (const Receiver& receiver : receivers_)
            outcome.lost -= receiver.good_packets();
        for (const VideoSender& sender : senders_)
            outcome.late_frames += sender.late_frames();
        return outcome;
    }

private:
    void send()
    {
        // Ends after a pass in which no sender reports more to do. The |= calls top_up on each
        // sender even once more is true, where || would skip the rest.
        for (bool more = true; more; nap()) {
            more = false;
            for (VideoSender& sender : senders_)
                more |= sender.top_up();
        }
    }

    /// And until the wire has been silent for a while after that.
    void receive_while(const std::future<void>& sending)
    {
        constexpr Seconds silence{0.5};
        for (auto last_sign = Clock::now(); Clock::now() - last_sign < silence; nap()) {
            // While the sending thread runs, each pass counts as active, so a quiet wire cannot
            // end the loop early. The wait of zero only polls.
            bool active = sending.wait_for(Seconds{0}) != std::future_status::ready;
            for (Receiver& receiver : receivers_)
                active |= receiver.drain();
            if (active)
                last_sign = Clock::now();
        }
    }

    // Lists keep their elements in place as they grow, so the reference to a memory that a sender
    // is built with stays valid. Destruction runs in reverse order: senders go before memories and
    // receivers.
    std::list<Receiver> receivers_;
    std::list<VideoMemory> memories_;
    std::list<VideoSender> senders_;
};

Outcome run_in_process(uint32_t streams, uint64_t frames)
{
    return Streams{streams, loopback_ip, loopback_ip}.run(frames);
}

/// Half of the machine's memory.
uint32_t streams_that_fit()
{
    constexpr uint64_t bytes_per_stream = 100'000'000;
    struct sysinfo machine {};
    sysinfo(&machine);
    // totalram is in units of mem_unit bytes. Of 64 GB, half is 32 GB, which makes room for 320
    // streams.
    return static_cast<uint32_t>(machine.totalram * machine.mem_unit / 2 / bytes_per_stream);
}

/// Short trials find a candidate, which then has to hold for the whole time or give way to fewer streams.
uint32_t most_that_hold(uint32_t known_to_hold, uint64_t frames)
{
    constexpr uint32_t step = 2;
    const uint64_t trial_frames = std::min<uint64_t>(frames, 3 * default_frame_rate);
    uint32_t streams = known_to_hold;
    while (streams + step <= streams_that_fit() && run_in_process(streams + step, trial_frames).holds())
        streams += step;
    // Say 8 is known to hold, and the trials pass at 10 and 12 but not at 14: 12 runs in full,
    // then 10 if that fails. Should 10 fail as well, 8 is returned without another run.
    while (streams > known_to_hold && !run_in_process(streams, frames).holds())
        streams -= step;
    return streams;
}

std::string of_all(const Outcome& outcome)
{
    return format_text("of {}", outcome.packets);
}

} // namespace

Lines many_streams(const Settings& settings)
{
    constexpr uint32_t wanted = 8;
    const Library library;
    const Outcome outcome = run_in_process(wanted, settings.frames());
    // When the wanted streams did not hold, the search starts from 0, so the answer can be 0.
    const uint32_t most = most_that_hold(outcome.holds() ? wanted : 0, settings.frames());
    return {
        expect_none(format_text("{} x 1080p60 in-process, {} s: packets lost", wanted, settings.seconds),
                    outcome.lost, of_all(outcome)),
        expect_none("  frames late", outcome.late_frames, format_text("of {}", wanted * settings.frames())),
        {.measure = "  the most streams that hold, in steps of 2", .ours = std::to_string(most)}};
}

Lines received_over_veth(const Settings& settings)
{
    const Veth veth;
    veth.give_far_end_an_address();
    const Captures captures{Veth::near_name, settings.captures};
    // The plain loop is done before the library starts, so the two do not share the pair.
    const LoopVideo loop = send_with_paced_loop(FarEnd::joins, settings.frames());
    const Library library{format_text("{},{}", Veth::near_name, Veth::far_name).c_str()};
    const Outcome outcome = Streams{1, Veth::near_ip, Veth::far_ip}.run(settings.frames());
    return {expect_none(format_text("1080p60 received over veth, {} s: packets lost", settings.seconds),
                        outcome.lost, of_all(outcome)),
            expect_none("  frames late", outcome.late_frames, format_text("of {}", settings.frames())),
            loop_line(loop)};
}

} // namespace kestrova::bench
