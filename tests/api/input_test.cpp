// What the input exports accept, answer and refuse, before any packet comes.
#include "rig/input_stream.h"
#include "rig/rig.h"
#include "support/peak_resident.h"

#include <functional>
#include <gmock/gmock.h>

namespace kestrova::test {
namespace {

constexpr uint64_t by_sequence = 0x1;
constexpr uint64_t by_ecpri = 0x4000'0000;

alignas(4096) uint8_t some_memory[128];

RigOptions verifying(bool on)
{
    return {.env = {{"KESTROVA_ENABLE_API_VERIFICATION", on ? "1" : "0"}}};
}

/// The arguments of the legacy calls; as they stand, they make a split stream in the library's memory.
struct Request {
    uint32_t rx_type = 1;
    sockaddr_in nic = socket_address("127.0.0.1", 50'000);
    kvx_in_memblock data{.min_size = 1, .max_size = 1400};
    kvx_in_memblock header{.min_size = 20, .max_size = 20};
    kvx_in_buffer_attr attr{.num_of_elems = 1000, .data = &data, .hdr = &header};
    uint32_t timestamp_format = 0;
    uint32_t flags = 0;
    kvx_stream_id id = -1;
    size_t payload_bytes = 1;
    size_t header_bytes = 1;

    sockaddr_in* nic_argument = &nic;
    kvx_in_buffer_attr* attr_argument = &attr;
    kvx_stream_id* id_argument = &id;
    size_t* payload_argument = &payload_bytes;
    size_t* header_argument = &header_bytes;

    void make_ecpri()
    {
        rx_type = 2;
        attr.attr_flags = by_ecpri;
        header_argument = nullptr;
    }

    void set_header(uint16_t size)
    {
        header.min_size = header.max_size = size;
        attr.hdr = size != 0 ? &header : nullptr;
    }

    kvx_status_t query()
    {
        return kvx_in_query_buffer_size(rx_type, nic_argument, attr_argument, payload_argument,
                                        header_argument);
    }

    kvx_status_t create()
    {
        return kvx_in_create_stream(rx_type, nic_argument, attr_argument, timestamp_format, flags,
                                    id_argument);
    }
};

TEST(InputSizing, TheQueryAndTheCreateAgreeOnEveryLayout)
{
    struct Case {
        uint32_t rx_type;
        uint64_t attr_flags;
        uint16_t header_size;
        uint16_t payload_size;
        uint32_t strides;
        uint16_t header_stride;
        uint16_t payload_stride;
    };
    const Case cases[] = {
        {0, 0, 0, 1400, 4096, 0, 2048},           {0, 0, 0, 1, 4096, 0, 64},
        {0, 0, 0, 40'000, 4096, 0, 8192},         {0, 0, 20, 1400, 4096, 62, 1400},
        {1, 0, 0, 1400, 4096, 0, 1400},           {1, 0, 20, 8130, 4096, 20, 8130},
        {1, by_sequence, 0, 1400, 1024, 0, 1400}, {1, by_sequence, 20, 9000, 1024, 20, 9000},
        {2, by_ecpri, 20, 1400, 1024, 0, 1400},
    };
    Rig rig;
    for (const Case& c : cases) {
        SCOPED_TRACE(&c - cases);
        Request request{.rx_type = c.rx_type};
        request.attr.attr_flags = c.attr_flags;
        request.set_header(c.header_size);
        request.data.max_size = c.payload_size;
        if (c.rx_type == 2)
            request.make_ecpri();

        ASSERT_EQ(request.query(), 0u);
        EXPECT_EQ(request.data.stride_size, c.payload_stride);
        EXPECT_EQ(request.payload_bytes, size_t{c.strides} * c.payload_stride);
        EXPECT_EQ(request.header_bytes, c.rx_type == 2 ? 1 : size_t{c.strides} * c.header_stride);
        EXPECT_EQ(request.attr.num_of_elems, 1000u);

        ASSERT_EQ(request.create(), 0u);
        EXPECT_EQ(request.data.stride_size, c.payload_stride);
        EXPECT_EQ(request.header.stride_size, c.header_stride);
        EXPECT_EQ(request.attr.num_of_elems, c.attr_flags != 0 ? 1000 : c.strides);
        EXPECT_NE(request.data.ptr, nullptr);
        EXPECT_EQ(request.header.ptr != nullptr, c.header_stride != 0);
        EXPECT_EQ(kvx_in_destroy_stream(request.id), 0u);
    }
}

TEST(InputSizing, CountsHeadersIntoThePayloadWithoutAHeaderSizeAndGoesBeyondFourGibibytes)
{
    Rig rig;
    Request request{.header_argument = nullptr};
    request.attr.num_of_elems = 2'000'000;
    request.data.max_size = 8000;
    ASSERT_EQ(request.query(), 0u);
    EXPECT_EQ(request.payload_bytes, 10'511'974'400u);
}

TEST(InputSizing, CountsTheVlanTagIntoARawPacket)
{
    // A query that left the tag out would have the application give less memory than the stream writes.
    Rig rig{{.devices = {{.ip = "127.0.0.2", .vlan_id = 100}}}};
    for (const auto& [ip, stride] : {std::pair{"127.0.0.1", 1024u}, std::pair{"127.0.0.2", 2048u}}) {
        Request request{.rx_type = 0, .nic = socket_address(ip, 50'000)};
        request.set_header(0);
        request.data.max_size = 982;
        ASSERT_EQ(request.query(), 0u);
        EXPECT_EQ(request.payload_bytes, 4096 * stride);
        ASSERT_EQ(request.create(), 0u);
        EXPECT_EQ(request.data.stride_size, stride);
        EXPECT_EQ(kvx_in_destroy_stream(request.id), 0u);
    }
}

struct Refusal {
    const char* name;
    std::function<void(Request&)> spoil;
    /// Without verification and with it.
    std::array<kvx_status_t, 2> query;
    std::array<kvx_status_t, 2> create;
    /// Among the lines without verification.
    const char* line = nullptr;
};

// clang-format off
const Refusal refusals[] = {
    {"type 3", [](Request& r) { r.rx_type = 3; }, {351, 351}, {351, 351}, "rx_type 3 is invalid"},
    {"eCPRI type alone", [](Request& r) { r.rx_type = 2; }, {351, 351}, {351, 351}, "attr_flags 1073741824 is invalid"},
    {"no address", [](Request& r) { r.nic_argument = nullptr; }, {352, 352}, {352, 352}},
    {"well-known port", [](Request& r) { r.nic.sin_port = htons(80); }, {0, 352}, {0, 352}},
    {"no such device", [](Request& r) { r.nic.sin_addr = ipv4("127.9.9.9"); }, {352, 352}, {28, 28},
     "Device with IP=127.9.9.9 was not found"},
    {"no attributes", [](Request& r) { r.attr_argument = nullptr; }, {353, 353}, {353, 353}},
    {"eCPRI without attributes", [](Request& r) { r.make_ecpri(), r.attr_argument = nullptr; }, {353, 353}, {353, 353}},
    {"no data", [](Request& r) { r.attr.data = nullptr; }, {353, 353}, {353, 353}},
    {"two orders", [](Request& r) { r.attr.attr_flags = 0x3; }, {0, 353}, {353, 353}},
    {"raw with an order", [](Request& r) { r.rx_type = 0, r.attr.attr_flags = by_sequence; }, {351, 353}, {0, 353}},
    {"data sizes reversed", [](Request& r) { r.data.min_size = 1401; }, {0, 353}, {353, 353}, "invalid max min sizes"},
    {"empty header", [](Request& r) { r.header.min_size = 0; }, {353, 353}, {353, 353}},
    {"header of two sizes", [](Request& r) { r.header.max_size = 30; }, {353, 353}, {353, 353}, "different header sizes"},
    {"one area of two", [](Request& r) { r.data.ptr = some_memory; }, {0, 353}, {353, 353}, "not in contiguous memory"},
    {"eCPRI without header", [](Request& r) { r.make_ecpri(), r.set_header(0); }, {353, 353}, {353, 353}},
    {"eCPRI header area", [](Request& r) { r.make_ecpri(), r.header.ptr = some_memory; }, {353, 353}, {353, 353}},
    {"eCPRI header size", [](Request& r) { r.make_ecpri(), r.header_argument = &r.header_bytes; }, {355, 355}, {0, 0}},
    {"eCPRI header too long", [](Request& r) { r.make_ecpri(), r.set_header(256); }, {0, 0}, {300, 300},
     "Header size exceeds max DPP scatter offset supported, 256>255"},
    {"eCPRI with dynamic split", [](Request& r) { r.make_ecpri(), r.attr.attr_flags |= 0x10; }, {0, 0}, {353, 353}},
    {"raw header beyond 16 bits", [](Request& r) { r.rx_type = 0, r.set_header(65'500); }, {200, 200}, {200, 200}},
    {"pattern beyond the stride", [](Request& r) { r.data.max_size = 8131; }, {0, 0}, {353, 353},
     "headers and payload of 8193 bytes exceed"},
    {"stride beyond 16 bits", [](Request& r) { r.attr.attr_flags = by_sequence, r.data.max_size = 65'516, r.header_argument = nullptr; },
     {353, 353}, {353, 353}},
    {"no elements", [](Request& r) { r.attr.attr_flags = by_sequence, r.attr.num_of_elems = 0; }, {353, 353}, {353, 353},
     "cannot calculate needed amount of memory"},
    {"key without address", [](Request& r) { r.attr.attr_flags = 0x4; }, {0, 0}, {353, 353}, "without the address"},
    {"off a cache line", [](Request& r) { r.set_header(0), r.data.ptr = some_memory + 8; }, {0, 0}, {353, 353},
     "must be aligned to 64 bytes"},
    {"off a page", [](Request& r) { r.set_header(0), r.attr.attr_flags = by_sequence, r.data.ptr = some_memory + 64; },
     {0, 0}, {353, 353}, "must be aligned to 4096 bytes"},
    {"timestamp format", [](Request& r) { r.timestamp_format = 3; }, {0, 0}, {354, 354}, "invalid timestamp_format"},
    {"flags", [](Request& r) { r.flags = 0x80; }, {0, 0}, {0, 355}},
    {"no results", [](Request& r) { r.id_argument = nullptr, r.payload_argument = nullptr; }, {354, 354}, {356, 356}},
};
// clang-format on

TEST(InputCreate, RefusesBadArgumentsWithAndWithoutVerification)
{
    for (const bool verification : {false, true}) {
        Rig rig{verifying(verification)};
        for (const Refusal& refusal : refusals) {
            SCOPED_TRACE(testing::Message() << refusal.name << ", verification " << verification);
            rig.log.clear();
            Request request;
            refusal.spoil(request);
            const std::pair addresses{request.data.ptr, request.header.ptr};
            EXPECT_EQ(request.query(), refusal.query[verification]);
            const kvx_status_t status = request.create();
            EXPECT_EQ(status, refusal.create[verification]);
            if (status == 0)
                kvx_in_destroy_stream(request.id);
            else
                EXPECT_EQ(std::pair(request.data.ptr, request.header.ptr), addresses);
            if (refusal.line && !verification) {
                EXPECT_NE(rig.log.count(refusal.line), 0u);
            }
        }
    }
}

TEST(InputCreate, RefusesAdaptersThatItDoesNotKnow)
{
    const auto rig_with_ids = [](uint32_t vendor_id, uint32_t device_id) {
        auto rig = std::make_unique<Rig>(RigOptions{.start = false});
        rig->adapter.set_device_ids(vendor_id, device_id);
        EXPECT_EQ(rig->start(), 0u);
        return rig;
    };
    {
        const auto rig = rig_with_ids(0x4B56, 0x0B00);
        EXPECT_EQ(Request{}.create(), 28u);
        EXPECT_TRUE(rig->log.has(LogLevel::error, "invalid device id 2816"));
        // The number is the session's status, not a session.
        EXPECT_TRUE(rig->log.has(LogLevel::error, "] failed allocating session: status 28"));
    }
    const auto rig = rig_with_ids(0x1234, 0x0A30);
    InputStream stream;
    EXPECT_EQ(stream.attach(flow_to(socket_address("127.0.0.1", 5004))), 28u);
    EXPECT_TRUE(rig->log.has(LogLevel::critical, "vendor id 4660 is not supported by Kestrova"));
}

TEST(InputCreate, RefusesAPlacementOrderOnAnAdapterWithoutPlacement)
{
    Rig rig{{.start = false}};
    rig.adapter.set_capability(nibx::CapabilityType::general, {.byte = 0x1C, .high = 6, .low = 6}, 0);
    ASSERT_EQ(rig.start(), 0u);
    Request request;
    request.attr.attr_flags = by_sequence;
    EXPECT_EQ(request.create(), 31u);
}

TEST(InputCreate, RefusesAStreamThatCannotBeMadeBeforeItTakesAnyMemory)
{
    Rig rig;
    // The first stream opens the device, which stays open.
    Request first;
    ASSERT_EQ(first.create(), 0u);
    const auto objects = rig.adapter.live_objects();
    rig.adapter.keep_calls();

    const struct {
        const char* name;
        kvx_status_t status;
        const char* message;
        uint32_t packets;
        std::function<void(Request&)> change;
    } cases[] = {
        // 2,000,000,000 packets of 9,000 bytes, placed by their sequence numbers, and their headers. The
        // placement's strides are a power of two, 2^31, and each has a completion entry of 64 bytes, beside 3
        // MiB
        // for the making and running of any stream and a page for the queue's doorbell record.
        {"more than any host holds", 25,
         "a receive stream of 2000000000 packets needs 19507744608256 bytes of memory (42949672960 for headers, "
         "19327352832000 for payloads, 137442103296 for its queues, threads and records), more than the ",
         2'000'000'000, [](Request& r) { r.attr.attr_flags = by_sequence, r.data.max_size = 9000; }},
        // What has a status of its own answers it before it is weighed. 16,384 packets of 65,535 bytes are a
        // gibibyte that the weighing lets through, and 2^31 of them are more than any host has.
        {"a packet beyond the stride", 353,
         "headers and payload of 65577 bytes exceed the largest stride of 8192 bytes", 16'384,
         [](Request& r) { r.set_header(0), r.data.min_size = r.data.max_size = 65'535; }},
        {"many packets beyond the stride", 353,
         "headers and payload of 65577 bytes exceed the largest stride of 8192 bytes", 1u << 31,
         [](Request& r) { r.set_header(0), r.data.min_size = r.data.max_size = 65'535; }},
        {"a key without its memory", 353, "was given without the address of its memory", 1u << 31,
         [](Request& r) { r.attr.attr_flags = KVX_IN_BUFFER_ATTR_DATA_MKEY, r.data.mkey = 7; }},
        {"an unknown timestamp format", 354, "invalid timestamp_format", 1u << 31,
         [](Request& r) { r.timestamp_format = 3; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rig.log.clear();
        reset_peak_resident();
        const uint64_t peak_before = peak_resident();
        Request request;
        request.attr.num_of_elems = c.packets;
        c.change(request);
        EXPECT_EQ(request.create(), c.status);
        EXPECT_EQ(rig.log.count(c.message), 1u);
        EXPECT_EQ(rig.log.count("a receive stream of "), c.status == KVX_ERR_OUT_OF_MEMORY ? 1u : 0u);
        EXPECT_EQ(request.data.ptr, nullptr);
        // It may ask the adapter about itself, but has it make nothing.
        for (const nibx::DriverCall& call : rig.adapter.take_calls())
            EXPECT_THAT(call.name, testing::StartsWith("nibx_query_"));
        EXPECT_EQ(rig.adapter.live_objects(), objects);
        EXPECT_LT(peak_resident(), peak_before + (64u << 20));
    }
    EXPECT_EQ(kvx_in_destroy_stream(first.id), 0u);
}

TEST(InputRegistry, HandsOutIdsAndHoldsUpCleanUpAndClockSelection)
{
    Rig rig{{.env = {{"KESTROVA_SESSION_MAP_SIZE", "2"}}}};
    Request failed{.timestamp_format = 3};
    EXPECT_EQ(failed.create(), 354u);
    EXPECT_EQ(failed.id, 0x800);
    {
        InputStream first;
        InputStream second;
        EXPECT_EQ(std::pair(first.id(), second.id()), std::pair(0x800, 0x801));
        EXPECT_EQ(Request{}.create(), 200u);
        EXPECT_EQ(kvx_cleanup(), 29u);
        const kvn_user_clock_params clock{&ManualClock::read, &rig.clock};
        EXPECT_EQ(kvn_use_user_clock_v1(&clock), 29u);
        // The first is a transmit id, and must not reach the receive stream in the same slot.
        for (const kvx_stream_id id : {0, 0x802, -1})
            EXPECT_EQ(kvx_in_destroy_stream(id), 351u);
    }
    EXPECT_EQ(kvx_in_destroy_stream(0x800), 351u);
}

TEST(InputExports, AnswerBeforeStartUp)
{
    const Rig rig{{.start = false}};
    kvn_input_stream_params stream;
    kvn_input_init_stream_v1(&stream, 1);
    kvn_input_set_mem_sub_block_count_v1(&stream, 1);
    const kvx_in_flow_attr flow{};
    kvx_stream_id id;
    kvx_in_completion completion;
    kvn_input_chunk_handle handle{&id};
    kvn_input_init_chunk_handle_v1(&handle, 0x800);

    EXPECT_EQ(handle.session, nullptr);
    EXPECT_THAT(
        (std::vector{Request{}.query(), Request{}.create(), kvx_in_destroy_stream(0x800),
                     kvn_input_determine_mem_layout_v1(&stream), kvn_input_create_stream_v1(&stream, &id),
                     kvn_input_attach_flow_v1(0x800, &flow), kvn_input_detach_flow_v1(0x800, &flow),
                     kvx_in_get_next_chunk(0x800, 0, 1, 0, 0, &completion),
                     kvn_input_set_completion_moderation_v1(0x800, 0, 1, 0),
                     kvn_input_get_next_chunk_v1(&handle)}),
        testing::Each(26u));
}

TEST(InputDescriptor, IgnoresWhatIsOutOfRange)
{
    kvn_input_stream_params stream;
    kvn_input_init_stream_v1(&stream, 1);
    kvn_input_set_mem_sub_block_count_v1(&stream, 1);
    const kvn_input_stream_params before = stream;
    kvn_input_set_mem_sub_block_count_v1(&stream, 3);
    kvn_input_set_entry_size_range_v1(&stream, 2, 1, 2);
    kvn_input_set_stream_nic_address_v1(&stream, nullptr);
    EXPECT_EQ(std::memcmp(&stream, &before, sizeof stream), 0);

    EXPECT_EQ(kvn_input_get_mem_block_buffer_v1(&stream, 0)->mkey, 0xFFFF'FFFFu);
    EXPECT_EQ(kvn_input_get_mem_block_buffer_v1(&stream, 1), nullptr);
    EXPECT_EQ(kvn_input_get_stride_size_v1(nullptr, 0), 0);
    kvn_input_enable_stream_option_v1(&stream, 64 + 33);
    EXPECT_EQ(stream.buffer_attr.attr_flags, 0x2'0000'0000u);
}

TEST(InputDescriptor, IsRefusedByItsOwnNumbering)
{
    for (const bool verification : {false, true}) {
        const Rig rig{verifying(verification)};
        const sockaddr_in nic = socket_address("127.0.0.1", 50'000);
        kvn_input_stream_params stream;
        kvx_stream_id id;
        kvn_input_init_stream_v1(&stream, 1);
        kvn_input_set_stream_nic_address_v1(&stream, &nic);
        EXPECT_EQ(kvn_input_determine_mem_layout_v1(nullptr), 350u);
        EXPECT_EQ(kvn_input_create_stream_v1(nullptr, &id), 351u);
        EXPECT_EQ(kvn_input_determine_mem_layout_v1(&stream), 351u);
        EXPECT_EQ(kvn_input_create_stream_v1(&stream, &id), 351u);

        kvn_input_set_mem_sub_block_count_v1(&stream, 1);
        kvn_input_set_entry_size_range_v1(&stream, 0, 100, 100);
        EXPECT_EQ(kvn_input_determine_mem_layout_v1(&stream), 0u);
        EXPECT_EQ(kvn_input_create_stream_v1(&stream, nullptr), verification ? 350u : 356u);
        kvn_input_set_timestamp_format_v1(&stream, 3);
        EXPECT_EQ(kvn_input_create_stream_v1(&stream, &id), verification ? 351u : 354u);
    }
}

TEST(InputFlows, AreChecked)
{
    for (const bool verification : {false, true}) {
        const Rig rig{verifying(verification)};
        InputStream stream;
        const kvx_in_flow_attr good = flow_to(socket_address("127.0.0.1", 5004), 0xFFFFF);
        EXPECT_EQ(kvx_in_attach_flow(0, &good), 351u);
        EXPECT_EQ(kvx_in_attach_flow(stream.id(), nullptr), 352u);
        EXPECT_EQ(kvx_in_detach_flow(stream.id(), nullptr), 352u);
        EXPECT_EQ(kvn_input_attach_flow_v1(stream.id(), nullptr), verification ? 351u : 352u);
        EXPECT_EQ(stream.attach(flow_to(socket_address("127.0.0.1", 0))), 352u);
        EXPECT_EQ(stream.attach(flow_to(good.local_addr, 0x100000)), verification ? 352u : 20u);
        EXPECT_EQ(stream.next_chunk().status, 34u);

        EXPECT_EQ(stream.attach(flow_to(socket_address("127.0.0.1", 80))), verification ? 352u : 0u);
        EXPECT_EQ(stream.attach({.local_addr = good.local_addr}), verification ? 352u : 0u);
        EXPECT_EQ(stream.attach(good), 0u);
    }
}

TEST(InputChunks, AreRefusedWithoutAStreamOrWithBadModeration)
{
    const Rig rig;
    InputStream stream;
    kvx_in_completion completion{.packet_count = 7};
    EXPECT_EQ(kvx_in_get_next_chunk(0x801, 0, 1, 0, 0, &completion), 351u);
    EXPECT_EQ(kvx_in_get_next_chunk(stream.id(), 0, 1, 0, 0, nullptr), 356u);
    EXPECT_EQ(kvx_in_get_next_chunk(stream.id(), 5, 4, 0, 0, &completion), 352u);
    EXPECT_EQ(kvx_in_get_next_chunk(stream.id(), 4, 5, 0, 0, &completion), 34u);
    EXPECT_EQ(completion.packet_count, 0u);
    EXPECT_EQ(kvn_input_set_completion_moderation_v1(0x801, 0, 1, 0), 351u);
    EXPECT_EQ(kvn_input_set_completion_moderation_v1(stream.id(), 10, 5, 0), 352u);

    kvn_input_chunk_handle unbound{&completion};
    kvn_input_init_chunk_handle_v1(&unbound, 0x801);
    for (kvn_input_chunk_handle* handle : {&unbound, static_cast<kvn_input_chunk_handle*>(nullptr)}) {
        EXPECT_EQ(kvn_input_get_next_chunk_v1(handle), 351u);
        EXPECT_EQ(kvn_input_get_chunk_completion_v1(handle), nullptr);
        EXPECT_EQ(kvn_input_get_packet_info_v1(handle, 0), nullptr);
    }
}

} // namespace
} // namespace kestrova::test
