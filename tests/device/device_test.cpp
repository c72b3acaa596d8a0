#include "control_plane/parser_graph_node.h"
#include "device/cqe.h"
#include "device/device_collection.h"
#include "device/qlam_status.h"
#include "device/windows/win_device.h"
#include "platform/memory.h"
#include "rig/rig.h"
#include "support/udp_frame.h"

#include <gmock/gmock.h>
#include <thread>

namespace kestrova::test {
namespace {

using nibx::Kind;

constexpr uint16_t create_mkey = 0x200, create_cq = 0x400, modify_sq = 0x905, create_rq = 0x908,
                   modify_rq = 0x909;
constexpr size_t memory_size = 512 * 2048;

/// One of everything, in the order in which a ring would hold it.
struct Objects {
    platform::Pages memory = platform::allocate_pages(memory_size);
    MemRegistration key;
    MemRegistration pattern;
    CompletionChannel channel;
    CompletionQueue cq;
    CompletionChannel dpp_channel;
    CompletionQueue dpp_cq;
    Tis tis;
    SendQueue sq;
    ReceiveQueue rq;
    ReceiveQueue dpp_rq;
    FlowRule flow;
    ParserNode node;
    std::vector<uint32_t> sample_ids{7, 7, 7};

    kvx_status_t make(Device& device)
    {
        const auto address = reinterpret_cast<uint64_t>(memory.get());
        const ReservedKey gap = device.reserved_key();
        const qlam::parser_graph_node_attr rtp{
            .header_length_base_value = 12,
            .samples = {{.enabled = true}, {.enabled = true, .field_base_offset = 4}},
            .in_arcs = {{.compare_condition_value = 9, .arc_parse_graph_node = 5}}};
        const std::function<kvx_status_t()> steps[] = {
            [&] { return device.create_direct_mkey(memory.get(), memory_size, true, key); },
            [&] {
                const pattern_entry entries[] = {{gap.lkey, gap.address, gap.length, 42, 42},
                                                 {key->lkey, address, memory_size, 22, 22}};
                return device.create_pattern_mkey(entries, memory.get(), 512, false, pattern);
            },
            [&] { return device.create_comp_channel(channel); },
            [&] {
                return device.create_cq(1024, {100, 10}, *channel, cq);
            },
            [&] { return device.create_comp_channel(dpp_channel); },
            [&] { return device.create_dpp_cq(512, *dpp_channel, dpp_cq); },
            [&] { return device.create_tis(tis); },
            [&] {
                return device.create_pp_sq({1'000'000, 1262, 2524}, cq->cqn, tis->tisn, sq);
            },
            [&] {
                return device.create_striding_rq({64, 512, cq->cqn, 1000}, rq);
            },
            [&] {
                return device.create_dpp_rq({2048, 512, dpp_cq->cqn, 0, key->lkey, 0}, dpp_rq);
            },
            [&] {
                return device.attach_flow_rule({ipv4("239.1.2.3"), {}, htons(5004), 0, rq->rqn}, flow);
            },
            [&] { return device.create_flex_parser_node(rtp, sample_ids, node); },
        };
        for (const auto& step : steps) {
            if (const kvx_status_t status = step())
                return status;
        }
        return KVX_OK;
    }
};

Bytes frame(const std::string& source, const std::string& destination, uint16_t port, uint32_t sequence)
{
    return udp_frame(socket_address(source), socket_address(destination, port), rtp_packet(sequence, 14));
}

class OpenDevice : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(device->init(true), 0u);
        // The shared doorbell page comes with the first queue, and stays.
        ASSERT_EQ(Objects{}.make(*device), 0u);
        idle = rig.adapter.live_objects();
    }

    void fail_opcode(uint16_t opcode, int times)
    {
        rig.adapter.fail_calls_if([opcode, times](const nibx::DriverCall& call) mutable {
            return call.opcode() == opcode && times-- > 0;
        });
    }

    std::vector<std::vector<uint8_t>> take_commands(uint16_t opcode)
    {
        std::vector<std::vector<uint8_t>> commands;
        for (const nibx::DriverCall& call : rig.adapter.take_calls()) {
            if (call.opcode() == opcode)
                commands.push_back(call.bytes);
        }
        return commands;
    }

    Rig rig;
    std::shared_ptr<Device> device = find_device_by_ip("127.0.0.1");
    std::map<std::string, size_t> idle;
};

TEST(DeviceOpening, NeedsAnAdapter)
{
    Rig rig;
    winDevice device{"192.0.2.1", rig.network};

    EXPECT_EQ(device.init(true), 26u);
    EXPECT_TRUE(rig.log.has(LogLevel::critical, "qlam adapter wasn't found!"));
    kvx_device_caps caps{};
    EXPECT_EQ(device.query_supported_capabilities(caps, 1), 20u);
}

TEST(DeviceOpening, CanBeTriedAgainAfterAnyFailureAndRepeated)
{
    for (size_t failing = 1;; ++failing) {
        SCOPED_TRACE(failing);
        Rig rig;
        const auto device = find_device_by_ip("127.0.0.1");
        rig.adapter.fail_call(failing);
        const kvx_status_t status = device->init(true);
        if (!rig.adapter.a_call_failed()) {
            EXPECT_GT(failing, 3u);
            break;
        }
        EXPECT_NE(status, 0u);
        EXPECT_FALSE(device->is_dpp_supported());

        ASSERT_EQ(device->init(true), 0u);
        const auto objects = rig.adapter.live_objects();
        ASSERT_EQ(device->init(true), 0u);
        EXPECT_EQ(rig.adapter.live_objects(), objects);
        EXPECT_EQ(rig.adapter.live_objects(Kind::protection_domain), 1u);
        EXPECT_EQ(device->reserved_key().lkey, 0x700u);
        EXPECT_EQ(device->reserved_key().length, 8u);
        EXPECT_EQ(device->device_frequency_khz(), 1'000'000u);
        EXPECT_TRUE(device->is_dpp_supported());
    }
}

TEST_F(OpenDevice, FillsTheRecordsThatTheDataPathsRead)
{
    Objects objects;
    ASSERT_EQ(objects.make(*device), 0u);

    EXPECT_EQ(objects.cq->entry_count, 1024u);
    EXPECT_EQ(objects.cq->entry_size, 64u);
    EXPECT_EQ(objects.cq->consumer_counter, nullptr);
    EXPECT_EQ(next_cqe(*objects.cq, 0), nullptr);
    EXPECT_EQ(objects.sq->wqe_count, 32768u);
    EXPECT_EQ(objects.sq->wqe_stride, 64u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(objects.sq->doorbell) % 8, 4u);
    EXPECT_EQ(objects.rq->wqe_count, 1024u);
    EXPECT_EQ(objects.rq->wqe_stride, 32u);
    EXPECT_EQ(objects.sample_ids.size(), 2u);
}

TEST_F(OpenDevice, LeavesNothingBehindWhicheverDriverCallFails)
{
    for (size_t failing = 1;; ++failing) {
        SCOPED_TRACE(failing);
        {
            Objects objects;
            rig.adapter.fail_call(failing);
            const kvx_status_t status = objects.make(*device);
            if (!rig.adapter.a_call_failed()) {
                EXPECT_GT(failing, 20u);
                break;
            }
            EXPECT_NE(status, 0u);
        }
        ASSERT_EQ(rig.adapter.live_objects(), idle);
    }
    EXPECT_TRUE(rig.log.has(LogLevel::error, "cq failed to bind with completion channel ret = -3"));
    EXPECT_TRUE(rig.log.has(LogLevel::error, "binding CQ to comp_channel failed ret = -3"));
}

/// The adapter never repeats a live number, so the test takes the numbers itself.
struct CqMap : Device {
    static auto& of(Device& device) { return (device.*&CqMap::cqs)(); }
    static auto placeholder() { return std::make_shared<CqEntry>(); }
};

TEST_F(OpenDevice, ReleasesACqWhoseNumberIsTakenAndKeepsTheFirst)
{
    const auto first = CqMap::placeholder();
    for (uint32_t cqn = 0; cqn < 0x2000; ++cqn)
        CqMap::of(*device).insert(cqn, first);
    CompletionChannel channel;
    ASSERT_EQ(device->create_comp_channel(channel), 0u);
    const long holders = first.use_count();

    CompletionQueue cq;
    EXPECT_EQ(device->create_cq(1024, {}, *channel, cq), 200u);
    EXPECT_EQ(device->create_dpp_cq(1024, *channel, cq), 200u);
    EXPECT_FALSE(cq);
    EXPECT_TRUE(rig.log.has(LogLevel::critical, "CQ already exists!!!"));
    EXPECT_EQ(rig.adapter.live_objects(Kind::completion_queue), 0u);
    EXPECT_EQ(first.use_count(), holders);
}

TEST_F(OpenDevice, KeepsWhatAQueueOrAPatternUsesForAsLongAsItDoes)
{
    Objects objects;
    ASSERT_EQ(objects.make(*device), 0u);
    const auto all = rig.adapter.live_objects();

    EXPECT_EQ(objects.tis.release(), 0u);
    EXPECT_EQ(objects.channel.release(), 0u);
    EXPECT_EQ(objects.cq.release(), 0u);
    EXPECT_EQ(objects.key.release(), 0u);
    EXPECT_EQ(rig.adapter.live_objects(), all);

    objects.flow.release();
    objects.dpp_rq.release();
    objects = {};
    EXPECT_EQ(rig.adapter.live_objects(), idle);
}

TEST_F(OpenDevice, AnswersNumbersThatItDoesNotHold)
{
    uint8_t memory[64];
    uint32_t user_key = 0;
    ASSERT_EQ(device->reg_user_mem(memory, sizeof memory, false, user_key), 0u);

    EXPECT_EQ(device->dereg_mem(user_key), 351u) << "the application's keys are not the rings'";
    EXPECT_EQ(device->dereg_user_mem(0x700), 351u);
    EXPECT_EQ(device->destroy_rq({.rqn = 1}), 351u);
    EXPECT_EQ(device->destroy_sq({.sqn = 1}), 351u);
    EXPECT_EQ(device->change_rate({.sqn = 1}, {}), 351u);
    EXPECT_EQ(device->detach_flow(0), 351u);
    EXPECT_EQ(device->destroy_flex_parser_node(1), 351u);
    EXPECT_EQ(device->destroy_cq({.cqn = 1}), 26u);
    EXPECT_EQ(rig.log.count("resource leak can occur"), 4u);
}

TEST_F(OpenDevice, BuildsAPatternOverAPartOfTheApplicationsMemory)
{
    const platform::Pages memory = platform::allocate_pages(8192);
    const auto address = reinterpret_cast<uint64_t>(memory.get());
    uint32_t user_key = 0;
    ASSERT_EQ(device->reg_user_mem(memory.get(), 8192, false, user_key), 0u);
    MemRegistration pattern;

    const pattern_entry beyond[] = {{user_key, address + 4096, 8192, 64, 64}};
    EXPECT_EQ(device->create_pattern_mkey(beyond, memory.get(), 64, false, pattern), 20u);
    EXPECT_TRUE(rig.log.has(LogLevel::error, "ref_mkey failed with -9"));

    const pattern_entry inside[] = {{user_key, address + 4096, 4096, 64, 64}};
    fail_opcode(create_mkey, 1);
    EXPECT_EQ(device->create_pattern_mkey(inside, memory.get(), 64, false, pattern), 20u);
    EXPECT_TRUE(rig.log.has(LogLevel::error, "pattern mkey failed -9 size 1"));
    EXPECT_FALSE(pattern);

    rig.adapter.keep_calls();
    EXPECT_EQ(device->create_pattern_mkey(inside, memory.get(), 64, false, pattern), 0u);
    const std::vector<uint8_t> command = take_commands(create_mkey).at(0);
    uint8_t member[12];
    store_big_endian<uint32_t>(member, user_key);
    store_big_endian<uint64_t>(member + 4, address + 4096);
    EXPECT_NE(std::search(command.begin(), command.end(), member, member + 12), command.end());

    EXPECT_EQ(device->dereg_user_mem(user_key), 0u);
    pattern.release();
    EXPECT_EQ(rig.adapter.live_objects(), idle);
}

TEST_F(OpenDevice, TriesTenTimesToResetAQueueAndThenKeepsIt)
{
    Objects objects;
    ASSERT_EQ(objects.make(*device), 0u);
    objects.flow.release();

    fail_opcode(modify_sq, 9);
    EXPECT_EQ(objects.sq.release(), 0u);
    EXPECT_EQ(rig.adapter.live_objects(Kind::send_queue), 0u);

    fail_opcode(modify_rq, 10);
    EXPECT_EQ(objects.rq.release(), 20u);
    EXPECT_TRUE(rig.log.has(LogLevel::error, "to RQ_RST tried 10 attempts"));
    EXPECT_EQ(rig.adapter.live_objects(Kind::receive_queue), 2u) << "and the rig sees it go with the device";
}

TEST_F(OpenDevice, ChangesTheRateOfARunningQueue)
{
    Objects objects;
    ASSERT_EQ(objects.make(*device), 0u);

    fail_opcode(modify_sq, 1);
    EXPECT_EQ(device->change_rate(*objects.sq, {2000, 100, 300}), 20u);
    EXPECT_TRUE(rig.log.has(LogLevel::error, "to new rate"));

    rig.adapter.keep_calls();
    EXPECT_EQ(device->change_rate(*objects.sq, {2000, 100, 300}), 0u);
    const std::vector<uint8_t> pacing = rig.adapter.take_calls().at(0).bytes;
    EXPECT_THAT(std::vector(pacing.begin(), pacing.begin() + 12),
                testing::ElementsAre(0, 0, 0x07, 0xD0, 0, 0, 0x01, 0x2C, 0, 0, 0, 100));
    EXPECT_EQ(rig.adapter.live_objects(Kind::pacing), 1u);
}

TEST_F(OpenDevice, RefusesAScatterOffsetBeyondTheAdaptersLimit)
{
    Objects objects;
    ASSERT_EQ(objects.make(*device), 0u);
    ReceiveQueue rq;

    EXPECT_EQ(device->create_dpp_rq({2048, 512, objects.dpp_cq->cqn, 4, objects.key->lkey, 256}, rq), 300u);
    EXPECT_TRUE(rig.log.has(LogLevel::error, "exceeds max DPP scatter offset supported, 256>255"));
    EXPECT_EQ(device->create_dpp_rq({2048, 512, objects.dpp_cq->cqn, 4, objects.key->lkey, 255}, rq), 0u);
}

TEST_F(OpenDevice, GivesAPlacementCqTheEnvironmentsModerationAndLetsItOverrun)
{
    const ScopedEnv count{"KESTROVA_CQ_MODERATION_RX_COUNT", "5"};
    rig.adapter.keep_calls();
    ASSERT_EQ(Objects{}.make(*device), 0u);

    const auto commands = take_commands(create_cq);
    EXPECT_EQ(load_big_endian<uint32_t>(&commands.at(0)[32]), 0x0064'000Au);
    EXPECT_EQ(load_big_endian<uint32_t>(&commands.at(1)[32]), 0x0FFF'0005u);
    EXPECT_EQ(commands.at(0)[17] & 2, 0);
    EXPECT_EQ(commands.at(1)[17] & 2, 2);
}

TEST_F(OpenDevice, StampsPacketsWithRealTimeOnlyOnRequestAndWhereItCan)
{
    const std::tuple<uint32_t, bool, int> cases[] = {
        {0x0A30, true, 2}, {0x0A30, false, 0}, {0x0A2F, true, 0}};
    rig.adapter.keep_calls();
    for (const auto& [device_id, option, format] : cases) {
        PortDescription port = device->port();
        port.device_id = device_id;
        device->set_port(port);
        library_options().enable_ptp_hw_rt_clock = option;
        ASSERT_EQ(Objects{}.make(*device), 0u);

        const auto commands = take_commands(create_rq);
        ASSERT_EQ(commands.size(), 2u);
        for (const auto& command : commands)
            EXPECT_EQ(command[35] >> 4 & 3, format) << device_id << ' ' << option;
    }
}

TEST_F(OpenDevice, SteersAFlowByItsDestinationAndItsSourceIfItHasOne)
{
    Objects objects;
    ASSERT_EQ(objects.make(*device), 0u);
    const uint32_t rqn = objects.dpp_rq->rqn;
    FlowRule any_source;
    FlowRule one_source;
    ASSERT_EQ(device->attach_flow_rule({ipv4("239.0.0.1"), {}, htons(5000), 0, rqn}, any_source), 0u);
    EXPECT_EQ(device->attach_flow_rule({ipv4("239.0.0.2"), {}, htons(5000), 0x100000, rqn}, one_source), 20u);
    EXPECT_TRUE(rig.log.has(LogLevel::error, "failed set flow id -5"));
    ASSERT_EQ(device->attach_flow_rule({ipv4("239.0.0.2"), ipv4("192.0.2.1"), htons(5000), 0xFFFFF, rqn},
                                       one_source),
              0u);
    EXPECT_EQ(one_source->handle, any_source->handle + 1);

    rig.adapter.inject(frame("192.0.2.9", "239.0.0.1", 5000, 1));
    rig.adapter.inject(frame("192.0.2.9", "239.0.0.1", 5001, 2));
    rig.adapter.inject(frame("192.0.2.9", "239.0.0.2", 5000, 3));
    rig.adapter.inject(frame("192.0.2.1", "239.0.0.2", 5000, 4));
    EXPECT_EQ(any_source.release(), 0u);
    rig.adapter.inject(frame("192.0.2.9", "239.0.0.1", 5000, 5));

    std::vector<std::pair<uint32_t, uint32_t>> sequences_and_tags;
    for (uint32_t counter = 0; const Cqe* entry = next_cqe(*objects.dpp_cq, counter); ++counter)
        sequences_and_tags.emplace_back(entry->placement_sequence, entry->flow_tag());
    EXPECT_THAT(sequences_and_tags, testing::ElementsAre(std::pair{1u, 0u}, std::pair{4u, 0xFFFFFu}));
}

TEST_F(OpenDevice, TakesTheArmSequenceFromEachRequestThatSucceeds)
{
    OVERLAPPED overlapped{};
    Objects objects;
    ASSERT_EQ(objects.make(*device), 0u);
    objects.cq->arm_sequence = 0xBAD;

    rig.adapter.fail_call(1);
    EXPECT_EQ(device->pre_arm_cq(*objects.cq, *objects.channel, &overlapped), 20u);
    EXPECT_EQ(objects.cq->arm_sequence, 0xBADu);
    EXPECT_EQ(device->pre_arm_cq(*objects.cq, *objects.channel, &overlapped), 0u);
    EXPECT_NE(objects.cq->arm_sequence, 0xBADu);
}

TEST_F(OpenDevice, ServesSeveralThreadsAtOnce)
{
    std::vector<std::jthread> threads;
    for (int thread = 0; thread < 4; ++thread) {
        threads.emplace_back([&] {
            for (int round = 0; round < 10; ++round) {
                EXPECT_EQ(device->init(true), 0u);
                EXPECT_EQ(Objects{}.make(*device), 0u);
            }
        });
    }
    threads.clear();
    EXPECT_EQ(rig.adapter.live_objects(), idle);
}

TEST(ControlPlaneStatus, BecomesOneOfFour)
{
    const std::pair<int, kvx_status_t> cases[] = {{0, 0},   {-12, 350}, {-8, 350}, {-3, 28},
                                                  {-2, 28}, {-1, 20},   {-4, 20},  {1, 20}};
    for (const auto& [result, status] : cases)
        EXPECT_EQ(qlam_status_to_kvx_status(static_cast<qlam::status>(result)), status) << result;
}

} // namespace
} // namespace kestrova::test
