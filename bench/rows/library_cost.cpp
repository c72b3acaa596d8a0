// What the library's own calls cost. The adapter has no thread here: it is stepped between the timed calls, a
// frame at a time, and pushes the queues out of the core's caches as an application's video would.
#include "bench/rows/rows.h"
#include "core/format_text.h"

#include "adapter/test_handle.h"
#include "bench/harness/measure.h"
#include "bench/streams/library.h"
#include "bench/streams/receiver.h"
#include "bench/streams/video_stream.h"
#include "bench/yardsticks/memory.h"
#include "bench/yardsticks/sockets.h"
#include "statistics/monitor.h"

#include <cstdlib>
#include <optional>

namespace kestrova::bench {
namespace {

constexpr size_t rounds = 15;
/// A stream is anchored anew once in so many.
constexpr uint64_t frames_per_round = default_frame_rate;
constexpr uint64_t packets_per_round = frames_per_round * packets_per_frame;
// Fewer than in our own rounds, which is no matter to the comparison, as the times are for each
// packet.
constexpr uint64_t socket_packets_per_round = 10 * packets_per_frame;

// Sending and receiving alternate frame by frame, so each needs a meter that adds up its own
// calls.
struct Costs {
    Meter sending;
    Meter receiving;
};

/// A video stream and its receiver.
class SteppedVideo {
public:
    // Streams that share an adapter need different flows, as each receiver is to count only its
    // own stream's packets.
    SteppedVideo(nibx::TestHandle& adapter, Headers headers, uint32_t flow = 0)
        : adapter_{adapter},
          memory_{3, headers},
          stream_{memory_, loopback_ip, flow},
          receiver_{{.first_flow = flow}}
    {
        // A first round, not reported, takes the cost of getting started. Its allocations are
        // wiped, so the counts cover only the rounds after it.
        round();
        allocations_ = {};
    }

    struct Times {
        double send_ns;
        double receive_ns;
    };

    /// The time for each packet.
    Times round()
    {
        Costs costs;
        for (uint64_t frame = 0; frame < frames_per_round; ++frame) {
            // Headers are written outside the timed part, since that is the application's work.
            // The packet number runs on through the rounds.
            for (uint32_t i = 0; i < packets_per_frame; ++i, ++packets_)
                write_header(packets_, memory_.header_of(packets_));
            costs.sending.measure([&] { commit_frame(); });
            receive_frame(costs.receiving);
        }
        // Both counts run since construction, so a packet damaged in any round fails the row
        // rather than bettering its time.
        require(receiver_.good_packets() == packets_, "packets were damaged");
        allocations_.sending += costs.sending.allocations();
        allocations_.receiving += costs.receiving.allocations();
        return {costs.sending.ns_for_each_of(packets_per_round),
                costs.receiving.ns_for_each_of(packets_per_round)};
    }

    /// Since the streams got running.
    struct Allocations {
        uint64_t sending = 0;
        uint64_t receiving = 0;
    };

    Allocations allocations() const { return allocations_; }

private:
    void commit_frame()
    {
        // Only the first chunk of a frame is committed with a time; the rest pass 0.
        for (uint32_t chunk = 0; chunk < chunks_per_frame; ++chunk) {
            check(stream_.get_next_chunk(), "take a chunk");
            check(chunk == 0 ? commit_with_time() : stream_.commit(0), "commit a chunk");
        }
    }

    kvx_status_t commit_with_time()
    {
        constexpr uint64_t lead_ns = 200'000;
        const kvx_status_t status = stream_.commit(utc_now_ns() + lead_ns);
        // A refused time is no failure: the chunk is committed again without one. Any other status
        // goes back to the caller's check, and the extra call counts in the sending time.
        return status == KVX_ERR_PARAM_2 ? stream_.commit(0) : status;
    }

    /// A frame that anchors the stream is rung by the library's timer, so it may take a while to come.
    void receive_frame(Meter& meter)
    {
        const Patience patience;
        for (uint32_t received = 0; received < packets_per_frame;) {
            patience.check("packets were lost");
            // Receiving is tried only when the adapter's clock has moved. Turns spent waiting for
            // the library's timer thus add no empty calls to the receiving time.
            const uint64_t before = adapter_.now();
            adapter_.advance_until_idle();
            if (adapter_.now() != before)
                received += receive_waiting(meter);
        }
    }

    uint32_t receive_waiting(Meter& meter)
    {
        // Takes chunks until one comes up empty. That last call is timed too, while checking the
        // packets stays outside the meter.
        for (uint32_t received = 0;;) {
            meter.measure([&] { check(receiver_.get_next_chunk(), "receive a chunk"); });
            const uint32_t packets = receiver_.check_chunk();
            if (packets == 0)
                return received;
            received += packets;
        }
    }

    nibx::TestHandle& adapter_;
    VideoMemory memory_;
    VideoStream stream_;
    Receiver receiver_;
    uint32_t packets_ = 0;
    Allocations allocations_;
};

/// Starts the library, and makes sure that an allocation of its would be counted.
struct CountedLibrary {
    // Runs after both members are initialised, in the order of their declaration: first the count,
    // then the library. With the two swapped, the library's allocations would already be in the
    // count and the check would fail.
    CountedLibrary() { require(allocations_so_far() > allocations_before, "allocations go uncounted"); }

    uint64_t allocations_before = allocations_so_far();
    Library library;
};

std::string in_all_rounds(size_t streams)
{
    // Whole millions, with the remainder cut off.
    return format_text("in {} M packets", streams * (rounds + 1) * packets_per_round / 1'000'000);
}

Line against_entry_loop(const std::string& measure, double our_ns, double loop_ns)
{
    // The limit and the verdict stay empty, as this line only informs.
    return {measure, in_ns(our_ns), in_ns(loop_ns) + " 64-byte entry loop", as_ratio(our_ns / loop_ns)};
}

/// From start-up to clean-up, over several collections.
SteppedVideo::Times run_with_statistics(nibx::TestHandle& adapter, bool enabled)
{
    constexpr uint64_t every_type = 0x1F;
    constexpr Seconds length{0.35};

    // Written for both cases and before the library starts, because the runs share a process and
    // the one before has left its own value.
    setenv("KESTROVA_ENABLE_STATISTICS", enabled ? "1" : "0", true);
    const Library library;
    std::optional<test::Monitor> monitor;
    if (enabled)
        monitor.emplace(getpid()).mask() = every_type;

    // Its constructor already runs a round, which falls before the clock starts below.
    SteppedVideo video{adapter, Headers::with_payload};
    std::vector<double> send_ns;
    std::vector<double> receive_ns;
    // The time is looked at between rounds, so the last round may run past it.
    for (const auto start = Clock::now(); Clock::now() - start < length;) {
        const SteppedVideo::Times times = video.round();
        send_ns.push_back(times.send_ns);
        receive_ns.push_back(times.receive_ns);
    }
    // Makes sure that the run with statistics really published some; otherwise the comparison
    // would set two like runs side by side.
    require(!monitor || monitor->next(), "no statistics were published");
    return {quantile(send_ns, 0.5), quantile(receive_ns, 0.5)};
}

} // namespace

Lines send_cost(const Settings&)
{
    // Declared first and filled last. The streams below are opened before this thread moves into
    // the network of the Veth, and the socket, declared after the wire it uses, is destroyed
    // before it.
    std::optional<Veth> veth;
    std::optional<SocketSending> socket;
    nibx::TestHandle adapter;
    const CountedLibrary library;
    SteppedVideo whole{adapter, Headers::with_payload, 0};
    SteppedVideo apart{adapter, Headers::apart, 1};
    // Set between the streams, so that it can only bear on multi_packet; the other two are already
    // made.
    setenv("KESTROVA_ENABLE_MP_WQE", "1", true);
    SteppedVideo multi_packet{adapter, Headers::with_payload, 2};
    EntryLoop loop;
    if (Veth::can_be_made())
        socket.emplace(veth.emplace());

    // The results are read by position: 0 whole, 1 apart, 2 the entry loop, 3 the socket, 4
    // multi_packet. Without a socket its place holds 0, which against_socket never reads.
    const std::vector<double> ns =
        median_of_rounds(rounds, {[&] { return whole.round().send_ns; },
                                  [&] { return apart.round().send_ns; }, [&] { return loop.round(); },
                                  [&] { return socket ? socket->round(socket_packets_per_round) : 0; },
                                  [&] { return multi_packet.round().send_ns; }});

    const auto against_socket = [&](const std::string& measure, double our_ns) {
        // A limit of 1/200 means that 600 ns for the socket allow 3 ns for ours.
        return socket ? compare_costs(measure, our_ns, "sendmmsg, veth", ns[3], 1.0 / 200)
                      : Line{.measure = measure, .ours = in_ns(our_ns), .verdict = skipped_without_root};
    };
    return {against_socket("send: get-next-chunk and commit, a packet", ns[0]),
            against_entry_loop("  the same", ns[0], ns[2]),
            against_socket("  with application headers to copy", ns[1]),
            against_socket("  with KESTROVA_ENABLE_MP_WQE=1", ns[4]),
            expect_none("  allocations",
                        whole.allocations().sending + apart.allocations().sending +
                            multi_packet.allocations().sending,
                        in_all_rounds(3))};
}

Lines receive_cost(const Settings&)
{
    nibx::TestHandle adapter;
    const CountedLibrary library;
    SteppedVideo video{adapter, Headers::with_payload};
    // Needs no veth pair, so this row can run in full without root.
    SocketReceiving socket;

    // With the limit of 1/25 below, 250 ns for recvmmsg allow 10 ns for ours.
    const std::vector<double> ns =
        median_of_rounds(rounds, {[&] { return video.round().receive_ns; },
                                  [&] { return socket.round(socket_packets_per_round); }});
    return {compare_costs("receive: get-next-chunk with info, a packet", ns[0], "recvmmsg", ns[1], 1.0 / 25),
            expect_none("  allocations", video.allocations().receiving, in_all_rounds(1))};
}

Lines statistics_cost(const Settings&)
{
    // Outlives the library, which is started and ended anew in each run.
    nibx::TestHandle adapter;
    SteppedVideo::Times on{};
    SteppedVideo::Times off{};
    // The last two contenders measure nothing: they hand over the receiving times that the first
    // two stored in the same round. They must therefore stay behind them in the list, and the
    // contenders must be called in its order.
    const std::vector<double> ns =
        median_of_rounds(rounds, {[&] { return (on = run_with_statistics(adapter, true)).send_ns; },
                                  [&] { return (off = run_with_statistics(adapter, false)).send_ns; },
                                  [&] { return on.receive_ns; }, [&] { return off.receive_ns; }});
    // Statistics may cost 5% at most: 10 ns without them allow 10.5 ns with them.
    return {compare_costs("statistics on: send, a packet", ns[0], "with them off", ns[1], 1.05),
            compare_costs("statistics on: receive, a packet", ns[2], "with them off", ns[3], 1.05)};
}

} // namespace kestrova::bench
