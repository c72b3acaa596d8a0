// Applying and reverting device configurations, and what a failing driver leaves of them and of their flows.
#include "steering_fixture.h"

#include "core/library_context.h"
#include "runtime/rx_registry.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

namespace kestrova::test {
namespace {

const sockaddr_in group = socket_address("239.1.1.1", 5004);

/// One kind of configuration, with a stream, a flow and a frame that need it.
struct Kind {
    const char* name;
    uint64_t flags;
    InputOptions stream;
    std::function<kvx_status_t(InputStream&)> attach;
    std::function<kvx_status_t(InputStream&)> detach;
    Bytes frame;
};

Kind split_kind(const char* name, uint64_t flags, uint16_t header_size)
{
    return {name,
            flags,
            split_stream(header_size),
            [](InputStream& stream) { return stream.attach(flow_to(group, 7)); },
            [](InputStream& stream) { return stream.detach(flow_to(group, 7)); },
            VideoPacket{}.frame(group)};
}

Kind ecpri_kind()
{
    return {"Ecpri",
            ecpri_config,
            ecpri_stream(),
            [](InputStream& stream) { return EcpriFlow{}.attach_to(stream); },
            [](InputStream& stream) { return EcpriFlow{}.detach_from(stream); },
            EcpriFlow{}.frame()};
}

class Configuration : public testing::TestWithParam<Kind> {
protected:
    void expect_traffic(InputStream& stream)
    {
        rig.adapter.inject(kind.frame);
        EXPECT_EQ(stream.next_chunk().packet_count, 1u);
    }

    /// What steering makes on the adapter; a stream's queues and keys are not among it.
    std::vector<size_t> steering_objects() const
    {
        using enum nibx::Kind;
        std::vector<size_t> counts;
        for (const nibx::Kind object : {tir, parse_graph_node, flow_table, flow_group, flow_rule,
                                        modify_header, packet_reformat, root_rule})
            counts.push_back(rig.adapter.live_objects(object));
        return counts;
    }

    const Kind& kind = GetParam();
    Rig rig;
};

INSTANTIATE_TEST_SUITE_P(, Configuration,
                         testing::Values(split_kind("Split", split_config, 32), ecpri_kind()),
                         [](const auto& named) { return named.param.name; });

TEST_P(Configuration, IsAppliedOnceRevertedWhenNoFlowUsesItAndAppliedAnew)
{
    for (const Family family : {Family::legacy, Family::versioned}) {
        EXPECT_EQ(revert_config(kind.flags, family), 351u);
        ASSERT_EQ(apply_config(kind.flags, family), 0u);
        EXPECT_EQ(apply_config(kind.flags, family), 300u);

        InputStream stream{kind.stream};
        ASSERT_EQ(kind.attach(stream), 0u);
        EXPECT_EQ(revert_config(kind.flags, family), 29u);
        expect_traffic(stream);

        ASSERT_EQ(kind.detach(stream), 0u);
        ASSERT_EQ(revert_config(kind.flags, family), 0u);
        EXPECT_THAT(steering_objects(), testing::Each(0u));
    }
    for (const char* verb : {"initialize", "apply"})
        EXPECT_EQ(rig.log.count(std::string{"Failed to "} + verb + " Flex parser configuration"), 1u);
    for (const char* verb : {"destroy", "revert"})
        EXPECT_EQ(rig.log.count(std::string{"Failed to "} + verb + " Flex parser configuration"), 2u);
}

TEST_P(Configuration, CanBeTakenDownAfterAConsoleSignal)
{
    ASSERT_EQ(apply_config(kind.flags), 0u);
    InputStream stream{kind.stream};
    ASSERT_EQ(kind.attach(stream), 0u);

    library_context().signal_received = true;
    EXPECT_EQ(kind.detach(stream), 0u);
    EXPECT_EQ(kind.attach(stream), 500u);
    EXPECT_EQ(revert_config(kind.flags), 0u);
    library_context().signal_received = false;
}

TEST_P(Configuration, GoesAtCleanUp)
{
    ASSERT_EQ(apply_config(kind.flags), 0u);
    {
        InputStream stream{kind.stream};
        ASSERT_EQ(kind.attach(stream), 0u);
    }
    ASSERT_EQ(kvx_cleanup(), 0u);
    EXPECT_THAT(rig.adapter.live_objects(), testing::IsEmpty());

    ASSERT_EQ(rig.start(), 0u);
    EXPECT_EQ(apply_config(kind.flags), 0u);
}

/// The real clock only bounds the wait for another thread, so that a fault fails the test and does not hang
/// it.
bool comes_true(const std::function<bool()>& condition)
{
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST_P(Configuration, AStreamThatACallHoldsPastCleanUpKeepsItsFlowUntilItGoes)
{
    ASSERT_EQ(apply_config(kind.flags), 0u);
    std::optional<InputStream> stream{std::in_place, kind.stream};
    ASSERT_EQ(kind.attach(*stream), 0u);
    const kvx_stream_id id = stream->id();
    const std::weak_ptr<SessionRX> session = rx_registry()->find_session(id);

    kvx_in_completion chunk{};
    std::atomic<bool> returned{false};
    std::thread reader{[&chunk, &returned, id] {
        EXPECT_EQ(kvx_in_get_next_chunk(id, 1, 1, -1, 0, &chunk), 0u);
        returned = true;
    }};
    EXPECT_TRUE(comes_true([&] { return session.use_count() == 2; })) << "the call holds the stream";
    stream.reset();
    EXPECT_EQ(kvx_cleanup(), 0u);

    rig.adapter.inject(kind.frame);
    EXPECT_TRUE(comes_true([&] { return returned.load(); })) << "the frame did not reach the stream";
    // Ends the call in any case.
    library_context().signal_received = true;
    reader.join();
    library_context().signal_received = false;
    EXPECT_EQ(chunk.packet_count, 1u);
    EXPECT_TRUE(session.expired());
    EXPECT_THAT(rig.adapter.live_objects(), testing::IsEmpty());
}

TEST_P(Configuration, ReportsEveryFailingDriverCallAndLeavesNothingAfterCleanUp)
{
    size_t n = 1;
    for (;; ++n) {
        SCOPED_TRACE(n);
        rig.adapter.fail_call(n);
        const kvx_status_t status = apply_config(kind.flags);
        if (!rig.adapter.a_call_failed())
            break;
        EXPECT_THAT(status, testing::AnyOf(300u, 35u));
        EXPECT_EQ(revert_config(kind.flags), 351u);
        // The parser layout stays when only the steering layout has failed.
        EXPECT_EQ(apply_config(kind.flags), status == 35 ? 300u : 0u);

        ASSERT_EQ(kvx_cleanup(), 0u);
        ASSERT_THAT(rig.adapter.live_objects(), testing::IsEmpty());
        ASSERT_EQ(rig.start(), 0u);
    }
    rig.adapter.fail_call(0);
    EXPECT_GT(n, 5u);
}

TEST_P(Configuration, AnAttachThatFailsAtAnyDriverCallLeavesNothingAndCanBeRepeated)
{
    ASSERT_EQ(apply_config(kind.flags), 0u);
    {
        // The first flow also makes the device's object for an action that all flows share.
        InputStream stream{kind.stream};
        ASSERT_EQ(kind.attach(stream), 0u);
    }
    const auto objects = steering_objects();

    for (size_t n = 1;; ++n) {
        SCOPED_TRACE(n);
        InputStream stream{kind.stream};
        rig.adapter.fail_call(n);
        const kvx_status_t status = kind.attach(stream);
        if (!rig.adapter.a_call_failed())
            break;
        // The stream does without some things, such as the moderation of its completions.
        if (status != 0) {
            EXPECT_EQ(steering_objects(), objects);
            ASSERT_EQ(kind.attach(stream), 0u);
        }
        expect_traffic(stream);
    }
    rig.adapter.fail_call(0);
    EXPECT_GT(rig.log.count("Failed to attach flow on root table"), 0u);
    EXPECT_GT(rig.log.count(kind.flags == ecpri_config ? "Failed to create HW object to eCPRI flow table rule"
                                                       : "Failed to attach flow on forward to RQ table"),
              0u);
}

TEST(DeviceConfig, BothKindsWorkSideBySideOnOneDevice)
{
    Rig rig;
    const Kind kinds[]{split_kind("Split", split_with_csrc_config, 92), ecpri_kind()};
    for (const Kind& kind : kinds)
        ASSERT_EQ(apply_config(kind.flags), 0u);
    InputStream split{kinds[0].stream};
    ASSERT_EQ(kinds[0].attach(split), 0u);
    {
        InputStream ecpri{kinds[1].stream};
        ASSERT_EQ(kinds[1].attach(ecpri), 0u);
        for (const Kind& kind : kinds)
            rig.adapter.inject(kind.frame);
        EXPECT_EQ(split.next_chunk().packet_count, 1u);
        EXPECT_EQ(ecpri.next_chunk().packet_count, 1u);
    }
    ASSERT_EQ(revert_config(ecpri_config), 0u);
    rig.adapter.inject(kinds[0].frame);
    EXPECT_EQ(split.next_chunk().packet_count, 1u);
}

TEST(DeviceConfig, RefusesBadArgumentsInEitherFamilyAndMode)
{
    for (const bool verified : {false, true}) {
        SCOPED_TRACE(verified);
        Rig rig{{.env = {{"KESTROVA_ENABLE_API_VERIFICATION", verified ? "1" : "0"}}}};
        const struct {
            uint64_t flags;
            const char* ip;
            kvx_status_t legacy;
            kvx_status_t versioned;
        } cases[]{
            {0x2, "127.0.0.1", 351, 300},
            {0x4000'0001, "127.0.0.1", 351, 300},
            {0x4000'0002, "127.0.0.1", 351, 300},
            {0x4, "127.0.0.1", 351, 351},
            {0x1'0000'0001, "127.0.0.1", 351, 351},
            {0x1, "127.0.0.200", 28, 351},
            {0, "127.0.0.1", 0, verified ? 352u : 0u},
        };
        const auto objects = rig.adapter.live_objects();
        for (const auto& each : cases) {
            for (const auto change : {apply_config, revert_config}) {
                EXPECT_EQ(change(each.flags, Family::legacy, each.ip), each.legacy) << each.flags;
                EXPECT_EQ(change(each.flags, Family::versioned, each.ip), each.versioned) << each.flags;
            }
        }
        EXPECT_EQ(rig.adapter.live_objects(), objects);
        EXPECT_TRUE(rig.log.has(LogLevel::error,
                                "ECPRI protocol is supported neither with \"RTP SMPTE 2110-20 Dynamic HDS\" "
                                "nor with \"RTP CSRC-Fields Dynamic HDS\" configurations."));

        const kvn_device_iface device{ipv4("127.0.0.1")};
        const kvn_device_config config{split_config};
        EXPECT_EQ(kvx_set_device_config(nullptr), 351u);
        EXPECT_EQ(kvx_unset_device_config(nullptr), 351u);
        for (const auto change : {kvn_apply_device_config_v1, kvn_revert_device_config_v1}) {
            EXPECT_EQ(change(nullptr, &config), 351u);
            EXPECT_EQ(change(&device, nullptr), 352u);
        }

        ASSERT_EQ(kvx_cleanup(), 0u);
        EXPECT_EQ(apply_config(split_config, Family::legacy), 26u);
        EXPECT_EQ(revert_config(split_config, Family::versioned), 26u);
    }
}

TEST(DeviceConfig, ASplitStreamAndItsFlowsNeedTheirOwnDeviceConfigured)
{
    Rig rig{{.devices = {{"127.0.0.2"}}}};
    ASSERT_EQ(apply_config(ecpri_config), 0u);
    ASSERT_EQ(apply_config(split_config, Family::legacy, "127.0.0.2"), 0u);
    const auto create = [](const char* ip, uint64_t attr_flags) {
        const sockaddr_in nic = socket_address(ip, 50'000);
        kvx_in_memblock payload{.min_size = 100, .max_size = 100};
        kvx_in_buffer_attr attr{.num_of_elems = 4096, .data = &payload, .attr_flags = attr_flags};
        kvx_stream_id id = 0;
        return kvx_in_create_stream(KVX_UDP_PAYLOAD, &nic, &attr, 0, 0, &id);
    };
    EXPECT_EQ(create("127.0.0.1", 0x10), 353u);
    EXPECT_EQ(create("127.0.0.1", 0x20), 353u);
    EXPECT_EQ(rig.log.count("The device with IP: 127.0.0.1 is not configured for dynamic header data"), 2u);
    EXPECT_EQ(create("127.0.0.200", 0x10), 28u);

    InputOptions options = split_stream();
    options.nic = "127.0.0.2";
    InputStream stream{options};
    ASSERT_EQ(revert_config(split_config, Family::legacy, "127.0.0.2"), 0u);
    EXPECT_EQ(stream.attach(flow_to(group)), 35u);
}

} // namespace
} // namespace kestrova::test
