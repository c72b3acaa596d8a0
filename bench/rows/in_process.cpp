// Unpaced packets from end to end on the in-process wire: the application, the library and the adapter.
#include "bench/rows/rows.h"

#include "adapter/test_handle.h"
#include "bench/harness/measure.h"
#include "bench/streams/library.h"
#include "bench/streams/receiver.h"
#include "bench/streams/unpaced_sender.h"
#include "bench/yardsticks/memory.h"

#include <sys/resource.h>

namespace kestrova::bench {
namespace {

constexpr uint64_t packets_per_round = 60 * packets_per_frame;

class RoundTrip {
public:
    explicit RoundTrip(const ReceiverOptions& options)
        : receiver_{options}, sender_{loopback_ip, options.flows}
    {}

    /// The time for each packet. `let_adapter_work` is called between sending and receiving.
    double round(const std::function<void()>& let_adapter_work)
    {
        const uint64_t end = sender_.packets_sent() + packets_per_round;
        const Patience patience;
        Meter meter;
        meter.measure([&] {
            while (receiver_.good_packets() < end) {
                // Nothing holds an unpaced sender back, so it keeps within what the receiver has room for.
                const uint64_t limit = std::min(end, receiver_.good_packets() + packets_per_frame);
                while (sender_.packets_sent() < limit && sender_.send_chunk()) {
                }
                let_adapter_work();
                if (!receiver_.drain())
                    patience.check("packets were lost or damaged");
            }
        });
        return meter.ns_for_each_of(packets_per_round);
    }

private:
    Receiver receiver_;
    UnpacedSender sender_;
};

/// Each flow has a socket.
void allow_many_files()
{
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
}

} // namespace

Lines unpaced_in_process(const Settings&)
{
    const Library library;
    const ReceiverOptions options;
    RoundTrip trip{options};
    PacketCopy copy{UnpacedSender::packets_in_memory, options.capacity};

    // The adapter works on its own thread.
    const Contender ours = [&] { return trip.round([] {}); };
    const std::vector<double> ns =
        median_of_rounds(31, {ours, [&] { return copy.round(packets_per_round); }});
    return {compare_rates("unpaced packets, sent and received in-process", ns[0], "memcpy", ns[1], 0.25)};
}

Lines steering_cost(const Settings&)
{
    allow_many_files();
    nibx::TestHandle adapter;
    const Library library;

    // One thread does all the work, so its time is the cost. The streams are made anew for each round, since
    // the flows of one contender must not be on the port while another runs.
    const auto cost_with = [&](uint32_t flows, bool dynamic_split) -> Contender {
        return [&adapter, flows, dynamic_split] {
            const auto step = [&] { adapter.step(); };
            RoundTrip trip{{.flows = flows, .dynamic_split = dynamic_split}};
            trip.round(step);
            return trip.round(step);
        };
    };
    const std::vector<double> ns = median_of_rounds(
        9, {cost_with(1, false), cost_with(1000, false), cost_with(1, true), cost_with(1000, true)});
    return {compare_costs("1000 flows in turn, end to end, a packet", ns[1], "1 flow", ns[0], 1.5),
            compare_costs("dynamic split, 1 flow", ns[2], "1 regular flow", ns[0], 2.5),
            compare_costs("dynamic split, 1000 flows", ns[3], "1000 regular flows", ns[1], 2.5)};
}

} // namespace kestrova::bench
