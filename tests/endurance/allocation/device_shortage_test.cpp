// Makes each allocation of each operation of a device fail in turn, and reads what the operation answers.
#include "control_plane/parser_graph_node.h"
#include "device/device_collection.h"
#include "endurance/allocation/heap.h"
#include "platform/memory.h"

#include <set>

namespace kestrova::test {
namespace {

constexpr size_t memory_size = 512 * 2048;

/// Out of the control plane's memory, or the adapter's, a step answers what the control plane's status
/// converts to: 20, or 350 where the adapter could not register memory. Out of the device's own it answers
/// 25.
constexpr kvx_status_t converted = KVX_ERR_INTERNAL, unregistered = KVX_ERR_INVALID_ARGUMENT,
                       own = KVX_ERR_OUT_OF_MEMORY;

// Holds what the steps create, in the order they create it. Members are destroyed in reverse, so
// the flow rule goes before its receive queue, the queues before their completion queue, and the
// keys before the memory they cover; keep that order when adding one.
struct Made {
    platform::Pages memory = platform::allocate_pages(memory_size);
    MemRegistration key;
    MemRegistration pattern;
    CompletionChannel channel;
    CompletionQueue cq;
    Tis tis;
    SendQueue sq;
    ReceiveQueue rq;
    FlowRule flow;
    ParserNode node;
    std::vector<uint32_t> sample_ids;
};

/// Made before any allocation fails.
const qlam::parser_graph_node_attr rtp{
    .header_length_base_value = 12,
    .samples = {{.enabled = true}, {.enabled = true, .field_base_offset = 4}},
    .in_arcs = {{.compare_condition_value = 9, .arc_parse_graph_node = 5}}};

// run stores what it creates in Made and returns the status. answers is the exact set of failures
// that the step must show over all its allocations.
struct Step {
    const char* name;
    std::function<kvx_status_t(Device&, Made&)> run;
    std::set<kvx_status_t> answers;
};

// The order matters, since a step may use what those before it left in Made: the send queue needs
// the completion queue and the TIS, and the flow rule needs the receive queue.
const std::vector<Step> steps = {
    {"direct key",
     [](Device& device, Made& made) {
         return device.create_direct_mkey(made.memory.get(), memory_size, true, made.key);
     },
     {converted, unregistered, own}},
    {"pattern key",
     [](Device& device, Made& made) {
         const ReservedKey gap = device.reserved_key();
         const pattern_entry entries[] = {
             {gap.lkey, gap.address, gap.length, 42, 42},
             {made.key->lkey, reinterpret_cast<uint64_t>(made.memory.get()), memory_size, 22, 22}};
         return device.create_pattern_mkey(entries, made.memory.get(), 512, false, made.pattern);
     },
     {converted, own}},
    {"completion channel",
     [](Device& device, Made& made) { return device.create_comp_channel(made.channel); },
     {converted, own}},
    {"completion queue",
     [](Device& device, Made& made) {
         return device.create_cq(1024, {100, 10}, *made.channel, made.cq);
     },
     {converted, unregistered, own}},
    {"TIS", [](Device& device, Made& made) { return device.create_tis(made.tis); }, {converted, own}},
    {"send queue",
     [](Device& device, Made& made) {
         return device.create_pp_sq({1'000'000, 1262, 2524}, made.cq->cqn, made.tis->tisn, made.sq);
     },
     {converted, unregistered, own}},
    {"receive queue",
     [](Device& device, Made& made) {
         return device.create_striding_rq({64, 512, made.cq->cqn, 1000}, made.rq);
     },
     {converted, unregistered, own}},
    {"flow rule",
     [](Device& device, Made& made) {
         return device.attach_flow_rule({ipv4("239.1.2.3"), {}, htons(5004), 0, made.rq->rqn}, made.flow);
     },
     {converted, own}},
    {"parse-graph node",
     [](Device& device, Made& made) {
         return device.create_flex_parser_node(rtp, made.sample_ids, made.node);
     },
     {converted, own}},
};

TEST(DeviceShortage, AnswersTheConvertedStatusOutOfTheControlPlanesMemoryAndOutOfMemoryOutOfItsOwn)
{
    // Errors must be logged, because the last check looks for one.
    Rig rig{{.log_level = LogLevel::error}};
    const std::shared_ptr<Device> device = find_device_by_ip("127.0.0.1");
    ASSERT_EQ(device->init(true), KVX_OK);
    {
        // The shared doorbell page comes with the first queue, and stays.
        Made first;
        for (const Step& step : steps)
            ASSERT_EQ(step.run(*device, first), KVX_OK) << step.name;
    }

    for (size_t at = 0; at < steps.size(); ++at) {
        SCOPED_TRACE(steps[at].name);
        std::set<kvx_status_t> answers;
        // Fails allocation 1, then 2, and so on, until a run ends without the fault striking. A
        // step with three allocations is run four times, and the fourth must succeed.
        for (size_t n = 1; !testing::Test::HasFatalFailure(); ++n) {
            Made made;
            // The steps it depends on run again into a fresh Made, before the fault is armed, so
            // that the failure falls in the step under test.
            for (size_t before = 0; before < at; ++before)
                ASSERT_EQ(steps[before].run(*device, made), KVX_OK) << steps[before].name;
            // Counted after the preparation and before the step, so a failed step has to give back
            // just what it had created itself.
            const auto idle = rig.adapter.live_objects();

            Fault fault{n, Fault::Lasts::once};
            fail_allocations(rig, &fault);
            const kvx_status_t status = fault.during([&] { return steps[at].run(*device, made); });
            // Withdrawn before the checks and before made is destroyed. The fault is a local that
            // the allocator reaches by pointer, so it must not stay armed past this pass.
            fail_allocations(rig, nullptr);
            if (!fault.has_struck()) {
                EXPECT_EQ(status, KVX_OK);
                break;
            }
            // A step may get over the failed allocation and still succeed. Such a run adds no
            // answer, and what it created goes with made.
            if (status != KVX_OK) {
                answers.insert(status);
                EXPECT_EQ(rig.adapter.live_objects(), idle) << "allocation " << n;
            }
        }
        // Equality works both ways: an unexpected status fails the test, and so does a listed one
        // that no allocation brought about.
        EXPECT_EQ(answers, steps[at].answers);
    }
    // Left in the log by the runs in which creating the completion queue failed.
    EXPECT_TRUE(rig.log.has(LogLevel::error, "failed creating CQ ret = -4 errno "));
}

} // namespace
} // namespace kestrova::test
