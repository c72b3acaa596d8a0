// What the creates of output streams refuse, with verification and without, and what they make of the rest.
#include "output_fixture.h"

#include <cstring>
#include <functional>

namespace kestrova::test {
namespace {

// What an id holds before a create. It differs from 0, the id that a successful create gives here,
// so a write can be told from none.
constexpr kvx_stream_id untouched = 777;

// One row of a table: a change to records that are otherwise valid, and the outcome in each mode.
// An unverified status of 0 means that only verification objects and the stream is created without
// it.
template <typename Records>
struct Refusal {
    std::function<void(Records&)> spoil;
    /// The status with verification and what is said then; the status without it.
    kvx_status_t verified;
    const char* text;
    kvx_status_t unverified;
};

// The parameter says whether the rig verifies arguments, so every test runs once in each mode and
// picks its column of the tables by it.
class OutputCreate : public testing::TestWithParam<bool> {
protected:
    bool verifying() const { return GetParam(); }

    /// A create writes the id and leaves a stream exactly when it succeeds.
    template <typename Records, typename Create>
    void expect(const Refusal<Records>& refusal, Create create)
    {
        SCOPED_TRACE(refusal.text);
        // Each row starts from fresh records, so the change made for one row cannot reach the
        // next.
        Records records;
        refusal.spoil(records);
        const kvx_status_t status = verifying() ? refusal.verified : refusal.unverified;
        kvx_stream_id id = untouched;

        EXPECT_TRUE(
            answers(rig, status, verifying() ? refusal.text : "", [&] { return create(records, id); }));

        // A success is always id 0 because the stream of the row before has been destroyed and its
        // id is free again.
        EXPECT_EQ(id, status == 0 ? 0 : untouched);
        // Both a check and the clean-up. After a success it destroys the stream, and after a
        // refusal 351 shows that no stream was left behind.
        EXPECT_EQ(kvx_out_destroy_stream(0), status == 0 ? 0u : 351u);
    }

    Rig rig{output_rig(GetParam())};
};

INSTANTIATE_TEST_SUITE_P(, OutputCreate, testing::Bool(),
                         [](const auto& mode) { return mode.param ? "verified" : "unverified"; });

/// Changes the stream's description before it is created.
std::function<void(MediaRecords&)> described_with(std::string from, std::string to)
{
    // Captures copies because the returned function runs long after the arguments are gone. The
    // text to replace has to occur in the description, otherwise replace throws on the position
    // that find returns.
    return [from, to](MediaRecords& r) {
        r.sdp.replace(r.sdp.find(from), from.size(), to);
        // Replacing can move the string's buffer, so the pointer in the record has to be taken
        // again.
        r.params.sdp_chr = r.sdp.c_str();
    };
}

TEST_P(OutputCreate, LegacyMediaRecords)
{
    using R = MediaRecords;
    // Limits are tested on both sides: a ttl of 255 passes and 256 fails, port 65535 passes and
    // 65536 fails. A DSCP of 64 is out of range in either mode, while 35 is refused only by
    // verification, which allows just 0 and 34.
    const Refusal<R> refusals[] = {
        {[](R& r) {
             r.qos = {34, 7};
         },
         0, "created new TX session with id 0", 0},
        {[](R& r) { r.params.sdp_chr = nullptr; }, 351, "Param (void *)sdp_chr can't be NULL", 351},
        {[](R& r) { r.params.sdp_chr = "v=1"; }, 350, "bad argument sdp is invalid", 350},
        {described_with("/32", "/255"), 0, "created new TX session with id 0", 0},
        {described_with("/32", "/256"), 350, "bad connection information ttl", 350},
        {described_with("/32", "/300"), 350, "bad connection information ttl", 350},
        {described_with(" 5000 ", " 65535 "), 0, "created new TX session with id 0", 0},
        {described_with(" 5000 ", " 65536 "), 350, "bad media descriptor - port", 350},
        {described_with(" 5000 ", " 70000 "), 350, "bad media descriptor - port", 350},
        {[](R& r) { r.params.buffer_attr = nullptr; }, 352, "Param (void *)buffer_attr can't be NULL", 352},
        {[](R& r) { r.attr.mem_block_array = nullptr; }, 352, "(void *)buffer_attr->mem_block_array can't",
         352},
        {[](R& r) { r.attr.data_stride_size = 0; }, 352,
         "Param buffer_attr chunk_size_in_stride 2 payload_stride_size 0 and mem_block_array_len 1 must",
         352},
        {[](R& r) { r.block.chunks_num = 0; }, 352, "mem_block_array[0].chunks_num=0 is invalid", 351},
        {[](R& r) { r.block.app_hdr_size_arr = r.sizes.data(); }, 352, "app_hdr_stride_size is zero", 0},
        {[](R& r) { r.sizes[2] = 0; }, 352, "bad argument packet size is 0", 352},
        {[](R& r) { r.qos.dscp = 64; }, 353, "DSCP value 0x40 is out of range.", 353},
        {[](R& r) { r.qos.pcp = 8; }, 353, "PCP value 0x8 is out of range.", 353},
        {[](R& r) { r.qos.dscp = 35; }, 353,
         "Param qos dscp is invalid, value 0x23 Allowed values are [0 or 34]", 0},
    };
    // Every row goes through both legacy creates, which have to agree on status and text. The
    // second one takes the members of the record as separate arguments, so this table holds only
    // what both can express.
    for (const Refusal<R>& refusal : refusals) {
        expect(refusal, [](R& r, kvx_stream_id& id) { return kvx_out_create_stream_ex(&r.params, &id); });
        expect(refusal, [](R& r, kvx_stream_id& id) {
            return kvx_out_create_stream(r.params.sdp_chr, r.params.buffer_attr, r.params.qos, 2, 0, &id);
        });
    }

    // These members exist only in the record. A null qos is the case where both modes refuse with
    // different statuses, 353 and 354.
    const Refusal<R> of_the_full_record[] = {
        {[](R& r) { r.params.qos = nullptr; }, 353, "Bad argument param, ret = 353", 354},
        {[](R& r) { r.params.source_port_count = 3; }, 0, "created new TX session", 0},
        {[](R& r) {
             // The row before has the same count but sets no array of ports, and the count is then
             // ignored. With an array, 3 exceeds the two redundant streams that are supported, in
             // either mode. The sizes merely serve as an array of numbers.
             r.params.source_ports = r.sizes.data();
             r.params.source_port_count = 3;
         },
         351, "failure, maximum supported redundant streams is 2", 351},
    };
    for (const Refusal<R>& refusal : of_the_full_record)
        expect(refusal, [](R& r, kvx_stream_id& id) { return kvx_out_create_stream_ex(&r.params, &id); });
}

TEST_P(OutputCreate, VersionedMediaDescriptions)
{
    using R = MediaRecords;
    // Sets the count in the stream and in its first block alike, so that the two agree and it is
    // the number itself that gets refused. Only 1 and 2 lie between the bounds 0 and 3 tested
    // here.
    const auto with_sub_blocks = [](size_t count) {
        return [count](R& r) { r.stream.sub_block_count = r.blocks[0].sub_block_count = count; };
    };
    // Without verification several of these mistakes are still caught, but by other checks: a
    // stride size of 0 and a block count of 0 change from 351 to 352.
    const Refusal<R> refusals[] = {
        {[](R& r) { r.stream.dscp = 34; }, 0, "created new TX session with id 0", 0},
        {[](R& r) { r.stream.media.sdp = nullptr; }, 351, "Param (void *)stream->media.sdp can't be NULL",
         351},
        {[](R& r) { r.stream.mem.blocks = nullptr; }, 351, "Param (void *)stream->mem.blocks can't be", 351},
        {[](R& r) {
             // Nine ports, of which only the first is given and the others are zero. Verification
             // accepts fewer than three, and without it the stream is created all the same.
             const uint16_t ports[9] = {4000};
             kvn_output_media_set_source_ports_v1(&r.stream, ports, 9);
         },
         351, "Expected (port-count < 3), received port-count = 9.", 0},
        {[](R& r) { r.stream.dscp = 43; }, 351,
         "DSCP value is invalid (=0X2B); allowed values are {0x0,0X22}.", 0},
        {[](R& r) { r.stream.packets_per_chunk = 0; }, 351, "Neither 'packets-per-chunk' nor payload", 351},
        {[](R& r) { r.stream.stride_size[0] = 0; }, 351, "Neither 'packets-per-chunk' nor payload", 352},
        {[](R& r) { r.stream.block_count = 0; }, 351, "At least one memory-block is required", 352},
        {[](R& r) {
             // The second block has to be counted in before its number of sub-blocks matters. That
             // number then differs from the first block's.
             r.stream.block_count = 2;
             r.blocks[1].sub_block_count = 2;
         },
         351, "Memory sub-block count is not consistent across memory-blocks.", 0},
        {[](R& r) { r.blocks[0].chunk_count = 0; }, 351, "has to contain at least one chunk.", 351},
        {with_sub_blocks(0), 351, "Invalid number of sub-blocks. Expected: {0, 2}, received: 0.", 351},
        {with_sub_blocks(3), 351, "Invalid number of sub-blocks. Expected: {0, 2}, received: 3.", 351},
        {[](R& r) { r.blocks[0].sub_blocks[0].mkey = 0x12; }, 351,
         "valid MKey (=0x000012) is provided, the buffer address(=0x00000000000000) can't be null", 0},
    };
    for (const Refusal<R>& refusal : refusals)
        expect(refusal,
               [](R& r, kvx_stream_id& id) { return kvn_output_media_create_stream_v1(&r.stream, &id); });
}

TEST_P(OutputCreate, GenericStreamsOfEitherFamily)
{
    using O = GenericOptions;
    // The buffer holds 8 packets, so 9 per chunk leave no complete chunk. A rate without a typical
    // packet size is refused, whereas an empty rate is valid and means no limit.
    const Refusal<O> refusals[] = {
        {[](O& o) { o.local = socket_address("127.0.0.77"); }, 28, "failed finding device with ip 127.0.0.77",
         28},
        {[](O& o) { o.packets_per_chunk = 0; }, 351, "packets per chunk can't be zero", 351},
        {[](O& o) { o.packets_per_chunk = 9; }, 351, "would have no chunk", 351},
        {[](O& o) { o.rate = {.bits_per_second = 1000}; }, 351, "needs a typical packet size", 351},
        {[](O& o) { o.rate = kvn_output_gen_rate{}; }, 0, "no rate limit set", 0},
        {[](O& o) { o.remote->sin_family = AF_INET6; }, 351, "supported", 351},
    };
    // The same options are turned into a legacy or a versioned description, and one table serves
    // both because the two families have to answer alike.
    for (const Family family : {Family::legacy, Family::versioned}) {
        for (const Refusal<O>& refusal : refusals)
            expect(refusal, [&](O& o, kvx_stream_id& id) {
                // Set here and not by the row, because expect builds new options for each row and
                // they would otherwise keep their default family.
                o.family = family;
                return create_generic_stream(o, id);
            });
    }
}

TEST_P(OutputCreate, LegacyGenericRecords)
{
    // The order of the members matters: the record is made from the options, which therefore have
    // to be initialised first. A row that changes the record leaves the options as they were.
    struct R {
        // Both are given here, at zero, because the rows only change the values in the record and
        // set no flag for them.
        GenericOptions options{.qos = kvx_qos_attr{}, .ecn = 0};
        kvx_out_gen_stream_params record = legacy_record(options);
    };
    const Refusal<R> refusals[] = {
        {[](R& r) {
             // The largest values that fit, 63 for DSCP and 7 for PCP. The next two rows go one
             // beyond each, to 64 and 8.
             r.record.qos = {63, 7};
         },
         0, "created new TX session", 0},
        {[](R& r) { r.record.qos.dscp = 64; }, 351, "DSCP is out of range", 351},
        {[](R& r) { r.record.qos.pcp = 8; }, 351, "PCP is out of range", 351},
        {[](R& r) { r.record.ecn = 4; }, 351, "ECN is out of range", 351},
        {[](R& r) { r.record.local_addr = nullptr; }, 351, "local_addr can't be NULL", 351},
        {[](R& r) { r.record.remote_addr = nullptr; }, 351, "flag is enabled but remote_addr == NULL", 351},
        {[](R& r) { r.record.flags |= KVX_OUT_STREAM_CHUNK_COUNT; }, 351, "would have no chunk", 351},
        // The later of two findings decides.
        {[](R& r) {
             // A DSCP of 64 alone gives 351, as in the row above. Together with 3 pieces per
             // packet, one more than the maximum of 2, the answer is 200, so the check of the DSCP
             // does not end the checking.
             r.record.qos.dscp = 64;
             r.record.flags |= KVX_OUT_STREAM_MAX_IOVEC;
             r.record.max_iovec_num = 3;
         },
         200, "max_iovec_num is 3 which is bigger than max supported > 2", 200},
    };
    for (const Refusal<R>& refusal : refusals)
        expect(refusal, [](R& r, kvx_stream_id& id) { return kvx_out_create_gen_stream(&r.record, &id); });
}

TEST_P(OutputCreate, VersionedGenericDescriptions)
{
    struct R {
        kvn_output_gen_stream_params stream = versioned_description({});
    };
    // Calling the DSCP setter asks for QoS even with the value 0, which verification refuses while
    // PCP is 0 too; a PCP of 1 alone is enough. Without a local address the unverified create gets
    // as far as the search for a device and fails there with 28.
    const Refusal<R> refusals[] = {
        {[](R& r) { kvn_output_gen_set_local_addr_v1(&r.stream, nullptr); }, 351,
         "Param (const sockaddr_in*)(void*)&stream->network.local sin_family 0 is not supported", 28},
        {[](R& r) { kvn_output_gen_set_remote_addr_v1(&r.stream, nullptr); }, 351,
         "&stream->network.remote sin_family 0 is not supported", 351},
        {[](R& r) { kvn_output_gen_set_dscp_v1(&r.stream, 0); }, 351, "When QoS is required, at least one",
         0},
        {[](R& r) { kvn_output_gen_set_pcp_v1(&r.stream, 1); }, 0, "created new TX session", 0},
        {[](R& r) { kvn_output_gen_set_dscp_v1(&r.stream, 46); }, 351,
         "Param &stream->network.qos dscp is invalid, value 0x2e", 0},
        {[](R& r) { kvn_output_gen_set_ecn_v1(&r.stream, 4); }, 351, "", 0},
        {[](R& r) { kvn_output_gen_set_max_sub_blocks_v1(&r.stream, 3); }, 351, "", 0},
        {[](R& r) { kvn_output_gen_set_max_sub_blocks_v1(&r.stream, 2); }, 0, "created new TX session", 0},
    };
    for (const Refusal<R>& refusal : refusals)
        expect(refusal,
               [](R& r, kvx_stream_id& id) { return kvn_output_gen_create_stream_v1(&r.stream, &id); });
}

TEST_P(OutputCreate, NullArgumentsGiveTheSameStatusInEitherMode)
{
    // All the records are valid and unchanged, so the null pointer in each call is the only thing
    // to refuse.
    const MediaRecords media;
    const GenericOptions options;
    const kvx_out_gen_stream_params record = legacy_record(options);
    const kvn_output_gen_stream_params generic = versioned_description(options);
    kvx_stream_id id = untouched;

    // The messages about null arguments also go to stderr. Capturing starts before the first call,
    // so that the check below covers all of them.
    testing::internal::CaptureStderr();
    EXPECT_EQ(kvx_out_create_stream(media.sdp.c_str(), &media.attr, nullptr, 2, 0, &id), 353u);
    EXPECT_EQ(kvx_out_create_stream(media.sdp.c_str(), &media.attr, &media.qos, 2, 0, nullptr), 356u);
    EXPECT_EQ(kvx_out_create_stream_ex(nullptr, &id), 351u);
    EXPECT_EQ(kvx_out_create_stream_ex(&media.params, nullptr), 352u);
    EXPECT_EQ(kvn_output_media_create_stream_v1(nullptr, nullptr), 351u);
    EXPECT_EQ(kvn_output_media_create_stream_v1(&media.stream, nullptr), 352u);
    EXPECT_EQ(kvx_out_create_gen_stream(nullptr, nullptr), 351u);
    EXPECT_EQ(kvx_out_create_gen_stream(&record, nullptr), 352u);
    EXPECT_EQ(kvn_output_gen_create_stream_v1(nullptr, &id), 351u);
    // With both pointers null the versioned generic create answers for the id, 352, while the
    // media create and the legacy generic one answer for the description, 351.
    EXPECT_EQ(kvn_output_gen_create_stream_v1(nullptr, nullptr), 352u);
    EXPECT_EQ(kvn_output_gen_create_stream_v1(&generic, nullptr), 352u);

    // The statuses are the same in both modes, but the messages are not: stderr stays empty
    // exactly when arguments are not verified.
    EXPECT_EQ(testing::internal::GetCapturedStderr().empty(), !verifying());
    EXPECT_EQ(rig.log.count("Bad argument param"), verifying() ? 4u : 0u);
}

// Sends packets put together from two buffers, a header from one and a payload from the other, and
// reads the result off the wire. It then withdraws the payload's key to show that the stream
// depends on it.
TEST(OutputDescription, TwoSubBlocksAreHeaderAndPayload)
{
    Rig rig{output_rig(true)};
    rig.adapter.keep_sent_frames();
    // Four headers in strides of 4 bytes and, below, four payloads in strides of 8, for two chunks
    // of two packets. The dots fill the strides, and the sizes decide how many bytes of each are
    // sent.
    std::string headers = "h1..h2..h3..h4..";
    std::string payloads = "first...second..third...fourth..";
    const uint16_t header_sizes[] = {2, 3, 2, 2};
    const uint16_t payload_sizes[] = {5, 6, 5, 6};
    uint32_t key = 0;
    // Only the payloads are registered by the test. Their key goes into the second sub-block,
    // while for the headers just the address is set.
    ASSERT_EQ(kvx_register_memory(payloads.data(), payloads.size(), ipv4("127.0.0.1"), &key), 0u);

    MediaRecords records;
    kvn_output_media_mem_block* const block = records.blocks.data();
    kvn_output_media_set_chunk_count_v1(block, 2);
    kvn_output_media_set_sub_block_count_v1(block, 2);
    kvn_output_media_get_sub_block_v1(block, 0)->addr = headers.data();
    *kvn_output_media_get_sub_block_v1(block, 1) = {payloads.data(), payloads.size(), key, KVN_MKEY_INVALID};
    kvn_output_media_set_packet_layout_v1(block, 0, header_sizes);
    kvn_output_media_set_packet_layout_v1(block, 1, payload_sizes);
    kvn_output_media_stream_params* const stream = &records.stream;
    kvn_output_media_assign_mem_blocks_v1(stream, block, 1);
    kvn_output_media_set_stride_size_v1(stream, 0, 4);
    kvn_output_media_set_stride_size_v1(stream, 1, 8);
    kvn_output_media_set_dscp_v1(stream, 34);
    kvn_output_media_set_ecn_v1(stream, 2);
    // Two different bytes, so that the order in which they are sent shows in the frame.
    const uint16_t port = 0x1234;
    kvn_output_media_set_source_ports_v1(stream, &port, 1);

    kvx_stream_id id = -1;
    ASSERT_EQ(kvn_output_media_create_stream_v1(stream, &id), 0u);
    kvn_output_media_chunk_handle chunk;
    kvn_output_media_init_chunk_handle_v1(&chunk, id);
    // A commit time of 0 means as soon as possible and not a time in the past, so the frames have
    // left within the millisecond that is run. Taking the frames empties the adapter's list for
    // the next call.
    const auto send_a_chunk = [&] {
        EXPECT_EQ(kvn_output_media_get_next_chunk_v1(&chunk), 0u);
        EXPECT_EQ(kvn_output_media_commit_chunk_v1(&chunk, 0), 0u);
        rig.run_for(1'000'000);
        return rig.adapter.take_sent_frames();
    };

    const std::vector<nibx::SentFrame> frames = send_a_chunk();
    EXPECT_THAT(chunk.addrs, testing::ElementsAre(headers.data(), payloads.data()));
    ASSERT_EQ(frames.size(), 2u);
    const std::string second(frames[1].bytes.begin(), frames[1].bytes.end());
    // Byte 15 is the second of the IPv4 header, after 14 bytes of Ethernet. It holds the DSCP in
    // the upper six bits and the ECN in the lower two: 34 * 4 + 2 = 138 = 0x8A.
    EXPECT_EQ(second.substr(15, 1), "\x8A");
    // The UDP header starts at 14 + 20 = 34 with the source port in network byte order.
    EXPECT_EQ(second.substr(34, 2), "\x12\x34");
    // The payload follows the 8 bytes of UDP, at 42. The second header has size 3 and the second
    // payload size 6, so one dot of the header is sent and none of the payload: 9 bytes.
    EXPECT_EQ(second.substr(42, 9), "h2.second");

    // It is the application's key that the stream sends with.
    ASSERT_EQ(kvx_deregister_memory(key, ipv4("127.0.0.1")), 0u);
    // Taking and committing the chunk still succeed, because the lost key is noticed only when the
    // stream sends. No frame leaves, and the failure shows in the next request for a chunk, as 31.
    EXPECT_THAT(send_a_chunk(), testing::IsEmpty());
    EXPECT_EQ(kvn_output_media_get_next_chunk_v1(&chunk), 31u);
    EXPECT_EQ(kvn_output_media_destroy_stream_v1(id), 0u);
}

TEST(OutputDescription, InitClearsEveryMemberAndNoPadding)
{
    kvn_output_media_stream_params stream;
    // Fills the record with a known byte, so that whatever init does not write can be recognised
    // afterwards.
    std::memset(&stream, 'x', sizeof stream);
    ASSERT_EQ(kvn_output_media_init_v1(&stream), 0u);

    std::string expected(88, '\0');
    // The gaps between members keep their filling: 4 bytes from 36, 5 from 43 and 4 from 60, each
    // ending at a multiple of 8. Init therefore writes member by member, and a new or moved member
    // changes these numbers.
    expected.replace(36, 4, "xxxx").replace(43, 5, "xxxxx").replace(60, 4, "xxxx");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&stream), sizeof stream), expected);
}

TEST(OutputDescription, CallsOnANullRecordDoNothing)
{
    LogCapture log;
    const sockaddr_in address{};
    const uint16_t number = 1;
    const kvn_output_media_mem_block block{};

    // Initialising a null media description counts as success, whereas the two generic init calls
    // below answer 351. For the other calls the test only requires that they return.
    EXPECT_EQ(kvn_output_media_init_v1(nullptr), 0u);
    kvn_output_media_init_mem_blocks_v1(nullptr, 1);
    kvn_output_media_set_chunk_count_v1(nullptr, 1);
    kvn_output_media_set_sub_block_count_v1(nullptr, 1);
    kvn_output_media_set_packet_layout_v1(nullptr, 0, &number);
    kvn_output_media_set_sdp_v1(nullptr, "");
    kvn_output_media_set_idx_in_sdp_v1(nullptr, 1);
    kvn_output_media_set_packets_per_frame_v1(nullptr, 1);
    kvn_output_media_set_source_ports_v1(nullptr, &number, 1);
    kvn_output_media_set_dscp_v1(nullptr, 1);
    kvn_output_media_set_pcp_v1(nullptr, 1);
    kvn_output_media_set_ecn_v1(nullptr, 1);
    kvn_output_media_set_chunk_packet_count_v1(nullptr, 1);
    kvn_output_media_set_stride_size_v1(nullptr, 0, 1);
    kvn_output_media_assign_mem_blocks_v1(nullptr, &block, 1);
    kvn_output_media_init_context_v1(nullptr, 0);
    kvn_output_media_set_context_block_v1(nullptr, 1);
    kvn_output_media_init_chunk_handle_v1(nullptr, 0);

    EXPECT_EQ(kvn_output_gen_init_stream_v1(nullptr), 351u);
    EXPECT_EQ(kvn_output_gen_init_rate_v1(nullptr, 1), 351u);
    kvn_output_gen_set_rate_max_burst_v1(nullptr, 1);
    kvn_output_gen_set_rate_typical_packet_size_v1(nullptr, 1);
    kvn_output_gen_set_local_addr_v1(nullptr, &address);
    kvn_output_gen_set_remote_addr_v1(nullptr, &address);
    // The one setter here whose value is null as well as its record.
    kvn_output_gen_set_rate_v1(nullptr, nullptr);
    kvn_output_gen_set_dscp_v1(nullptr, 1);
    kvn_output_gen_set_pcp_v1(nullptr, 1);
    kvn_output_gen_set_ecn_v1(nullptr, 1);
    kvn_output_gen_set_packets_per_chunk_v1(nullptr, 1);
    kvn_output_gen_set_max_sub_blocks_v1(nullptr, 1);
    kvn_output_gen_init_chunk_handle_v1(nullptr, 0);
    kvn_output_gen_set_chunk_remote_addr_v1(nullptr, &address);
}

TEST(OutputDescription, SubBlocksAreReachedOnlyInsideTheirBlock)
{
    LogCapture log;
    kvn_output_media_mem_block block{};
    // The library has not been started in this test, so the call logs an error, but it still
    // writes the block's defaults, among them the invalid key.
    kvn_output_media_init_mem_blocks_v1(&block, 1);
    EXPECT_TRUE(log.has(LogLevel::error, "Failed to initialize media-stream memory blocks"));
    EXPECT_EQ(block.sub_blocks[1].mkey, 0xFFFFFFFF) << "it is initialised even so";

    EXPECT_EQ(kvn_output_media_get_sub_block_v1(&block, 0), nullptr);
    // A count of 5 is stored as it is, yet index 2 stays out of reach: the index has to lie below
    // the count and also within the two sub-blocks that a block has room for.
    kvn_output_media_set_sub_block_count_v1(&block, 5);
    EXPECT_EQ(kvn_output_media_get_sub_block_v1(&block, 2), nullptr);
    EXPECT_EQ(kvn_output_media_get_dup_sub_block_v1(&block, 2), nullptr);
    EXPECT_EQ(kvn_output_media_get_sub_block_v1(nullptr, 0), nullptr);

    // The duplicate sub-block is a record of its own. The 7 written to it is read back from there,
    // while the dup_mkey of the ordinary sub-block with the same index keeps the invalid value.
    kvn_output_media_get_dup_sub_block_v1(&block, 1)->dup_mkey = 7;
    EXPECT_EQ(kvn_output_media_get_dup_sub_block_v1(&block, 1)->dup_mkey, 7u);
    EXPECT_EQ(kvn_output_media_get_sub_block_v1(&block, 1)->dup_mkey, 0xFFFFFFFF);
}

} // namespace
} // namespace kestrova::test
