// What an open stream takes of the machine. The figures are the whole process's, the adapter included.
#include "bench/rows/rows.h"
#include "core/format_text.h"

#include "adapter/test_handle.h"
#include "bench/harness/measure.h"
#include "bench/streams/library.h"
#include "bench/streams/video_stream.h"

#include <ctime>
#include <thread>

namespace kestrova::bench {
namespace {

double resident_mib()
{
    const auto kib = [](const char* key) { return std::stod(proc_entry("/proc/self/smaps_rollup", key)); };
    // The kernel leaves huge pages out of Rss, so they are added. Both are in KiB: 10240 and 2048
    // make 12 MiB.
    return (kib("Rss") + kib("Private_Hugetlb")) / 1024;
}

double percent_of_a_core_over(Seconds length)
{
    const Clock::time_point start = Clock::now();
    // std::clock() counts the processor time of all threads in the process, so two busy threads
    // come to 200%.
    const std::clock_t used_before = std::clock();
    std::this_thread::sleep_for(length);
    const double used = double(std::clock() - used_before) / CLOCKS_PER_SEC;
    // Divided by the time that really passed, since a sleep may last longer than asked.
    return 100 * used / Seconds{Clock::now() - start}.count();
}

} // namespace

Lines footprint(const Settings&)
{
    // Enough to go round every queue of the stream.
    constexpr uint64_t frames = 2 * default_frame_rate;
    const nibx::TestHandle adapter{nibx::TestHandle::Timing::threads};
    const Library library;
    VideoMemory memory{VideoSender::buffered_frames, Headers::apart};

    // Taken once the adapter, the library and the frame memory exist, so that what they already
    // hold is not put down to the stream.
    const double mib_before = resident_mib();
    VideoSender sender{memory, loopback_ip};
    send_frames(sender, frames);
    // Nothing receives here, so the adapter drops each packet for want of a rule. Once the drops
    // reach the number sent, the stream has been through all its work and its memory can be read.
    for (const Patience patience; adapter.drops(nibx::Drop::no_rule) < frames * packets_per_frame; nap())
        patience.check("packets were not sent");
    const double mib = resident_mib() - mib_before;

    std::this_thread::sleep_for(Seconds{2});
    const double idle_percent = percent_of_a_core_over(Seconds{3});

    return {{.measure = "resident memory of a 1080p60 output stream",
             .ours = format_text("{:.1f} MiB", mib),
             .to_reach = "<= 16 MiB",
             .verdict = verdict(mib <= 16)},
            {.measure = "processor time, 2 s after its last packet",
             .ours = format_text("{:.1f}% of a core", idle_percent),
             .to_reach = "<= 5%",
             .verdict = verdict(idle_percent <= 5)}};
}

} // namespace kestrova::bench
