// This process is the monitor; the library runs in a child.

#include "statistics/monitor.h"
#include "support/scoped_env.h"

#include <chrono>
#include <gmock/gmock.h>
#include <stdexcept>
#include <thread>

namespace kestrova::test {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::Pair;

constexpr uint16_t sender = 0, receiver = 2048, idle_receiver = 2049;

/// Types 3 and 4 of the sender, and types 3 and 5 of each receiver.
constexpr uint32_t records_per_pass = 6;
constexpr uint32_t bytes_per_pass = 64 + 88 + 2 * (64 + 56);
constexpr uint64_t periodic_types = 0b11100, all_types = 0b11111;

class Monitoring : public testing::Test {
protected:
    void start(uint64_t mask)
    {
        // A test goes on after a failed assertion here, and would read a monitor that does not exist.
        if (child.ask("start") != "done")
            throw std::runtime_error{"the child could not start the library"};
        monitor.emplace(child.id());
        monitor->mask() = mask;
    }

    void tick(uint32_t passes) { ASSERT_EQ(child.ask("tick " + std::to_string(passes)), "done"); }

    void wait_for_producer(uint32_t position)
    {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (monitor->producer() != position && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        ASSERT_EQ(monitor->producer(), position);
    }

    std::vector<Record> read_all()
    {
        std::vector<Record> records;
        while (std::optional<Record> record = monitor->next()) {
            if (record->bytes.size() < 56 || record->at<uint32_t>(12) != child.id())
                throw std::runtime_error{"this is no record"};
            records.push_back(std::move(*record));
        }
        return records;
    }

    static std::vector<std::pair<int, int>> types_and_streams(const std::vector<Record>& records)
    {
        std::vector<std::pair<int, int>> result;
        for (const Record& record : records)
            result.emplace_back(record.type(), record.stream());
        return result;
    }

    ScopedEnv statistics{"KESTROVA_ENABLE_STATISTICS", "1"};
    ScopedEnv no_log{"KESTROVA_LOG_LEVEL", "6"};
    ScopedEnv few_slots{"KESTROVA_SESSION_MAP_SIZE", "4"};
    ChildProcess child{STREAMING_CHILD};
    std::optional<Monitor> monitor;
};

TEST_F(Monitoring, TheRecordsCountWhatWasSentAndReceived)
{
    start(all_types);
    const Record header = monitor->header();
    EXPECT_THAT((std::array{header.at<uint64_t>(0), header.at<uint64_t>(8), header.at<uint64_t>(16),
                            header.at<uint64_t>(24), header.at<uint64_t>(32)}),
                ElementsAre(168, 0x1F'00000001, 10, 8388608, 128));
    ASSERT_EQ(child.ask("send 25"), "done");
    tick(1);
    wait_for_producer(3 * 568 + bytes_per_pass);

    const std::vector<Record> records = read_all();
    ASSERT_THAT(types_and_streams(records),
                ElementsAre(Pair(1, sender), Pair(3, sender), Pair(4, sender), Pair(1, receiver),
                            Pair(3, receiver), Pair(5, receiver), Pair(1, idle_receiver),
                            Pair(3, idle_receiver), Pair(5, idle_receiver)));
    EXPECT_EQ(records[0].at<uint16_t>(282), 25004) << "destination port";
    EXPECT_EQ(records[0].at<uint32_t>(284), 0x0100007Fu) << "destination address";
    EXPECT_EQ(records[1].at<uint64_t>(24), 25u) << "chunks posted";
    EXPECT_EQ(records[1].at<uint32_t>(48), 1u);
    EXPECT_EQ(records[3].at<uint16_t>(26), 25004) << "the flow's port";
    EXPECT_EQ(records[4].at<uint64_t>(32), 25u) << "packets delivered";
    EXPECT_EQ(records[4].at<uint32_t>(48), 2u);
    for (const Record& counters : {records[2], records[5]}) {
        EXPECT_EQ(counters.at<uint64_t>(24), 25u);
        EXPECT_EQ(counters.at<uint64_t>(32), 25u * (42 + 100));
    }
    EXPECT_EQ(records[8].at<uint64_t>(24), 0u);

    EXPECT_EQ(child.wait(), 0);
    EXPECT_FALSE(open_section("Kestrova_" + std::to_string(child.id()), 1))
        << "the name goes with the process";
}

TEST_F(Monitoring, AMaskOfZeroRestoresTheHeaderAndTheNextMaskStartsAnew)
{
    start(0b01000);
    const Record header = monitor->header();
    tick(2);
    wait_for_producer(2 * 88);
    EXPECT_THAT(types_and_streams(read_all()), ElementsAre(Pair(4, sender), Pair(4, sender)));

    monitor->mask() = 0;
    tick(1);
    wait_for_producer(0);
    EXPECT_EQ(monitor->consumer(), 0u);
    EXPECT_EQ(monitor->header().bytes, header.bytes);

    monitor->mask() = 0b10000;
    tick(1);
    wait_for_producer(2 * 56);
    EXPECT_THAT(types_and_streams(read_all()), ElementsAre(Pair(5, receiver), Pair(5, idle_receiver)));
}

TEST_F(Monitoring, RecordsStayWholeAcrossTheEndOfTheRingAndAnOverrunIsSignalled)
{
    start(periodic_types);
    uint64_t written = 0;
    const auto collect = [&](uint32_t passes) {
        tick(passes);
        written += uint64_t{passes} * bytes_per_pass;
        wait_for_producer(static_cast<uint32_t>(written % Monitor::data_size));
    };

    // Two thirds of the ring each time.
    for (int round = 0; round < 2; ++round) {
        collect(14000);
        EXPECT_EQ(monitor->overflow(), 0u);
        EXPECT_EQ(read_all().size(), 14000 * records_per_pass);
    }

    // The ring holds 21399.5 passes. Of 21500, the last 100.5 and the record that overran are left to read.
    collect(21500);
    EXPECT_NE(monitor->overflow(), 0u);
    EXPECT_NEAR(static_cast<double>(read_all().size()), 100.5 * records_per_pass, 1);
}

TEST_F(Monitoring, NoValueInTheControlSectionMisleadsTheLibrary)
{
    start(~uint64_t{0});
    monitor->producer() = 0xFFFFFFF0;
    monitor->consumer() = 0x80000000;
    monitor->overflow() = 0xFFFFFFFF;
    tick(1);
    wait_for_producer(3 * 568 + bytes_per_pass);
    EXPECT_EQ(child.wait(), 0);
}

using ConsoleSignal = Monitoring;

TEST_F(ConsoleSignal, EndsTheStatisticsAndTheWorkAndThenReachesTheApplicationsHandler)
{
    ASSERT_EQ(child.ask("handler"), "done");
    start(0b01010);
    ASSERT_EQ(child.ask("send 10"), "done");
    tick(1);
    wait_for_producer(88);
    read_all();

    ASSERT_EQ(child.ask("stream"), "streaming");
    child.interrupt();
    ASSERT_EQ(child.read_line(), "done");

    const std::vector<Record> records = read_all();
    ASSERT_THAT(types_and_streams(records),
                ElementsAre(Pair(2, sender), Pair(2, receiver), Pair(2, idle_receiver)));
    for (const Record& summary : records) {
        EXPECT_EQ(summary.at<uint32_t>(52), 500u);
        EXPECT_EQ(summary.at<uint64_t>(24) >= 10, summary.stream() != idle_receiver);
        EXPECT_EQ(summary.at<uint64_t>(32) >= 1420, summary.stream() != idle_receiver);
    }
    EXPECT_EQ(child.wait(), 0);
}

TEST_F(ConsoleSignal, KillsAnApplicationWithoutAHandlerAfterTheExactTotalsAreWritten)
{
    start(0b01010);
    ASSERT_EQ(child.ask("send 10"), "done");
    tick(1);
    wait_for_producer(88);
    read_all();

    ASSERT_EQ(child.ask("idle"), "idling");
    child.interrupt();
    EXPECT_EQ(child.read_line(), "") << "its output ends although its input is still open";
    EXPECT_THAT(child.wait(), testing::AnyOf(130, 0)) << "under Wine the default action exits with 0";
    const std::vector<Record> records = read_all();
    ASSERT_EQ(records.size(), 3u);
    for (const Record& summary : {records[0], records[1]})
        EXPECT_EQ(std::pair(summary.at<uint64_t>(24), summary.at<uint64_t>(32)),
                  (std::pair<uint64_t, uint64_t>{10, 1420}));
    EXPECT_FALSE(open_section("Kestrova_" + std::to_string(child.id()), 1));
}

} // namespace
} // namespace kestrova::test
