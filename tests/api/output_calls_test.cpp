// The gates, checks and statuses of the calls that drive an output stream.
#include "core/library_context.h"
#include "output_fixture.h"

#include <functional>

namespace kestrova::test {
namespace {

using testing::Each;
using testing::ElementsAre;
using testing::IsNull;

// Ids are handed out from 0 upwards and no test here creates anywhere near this many streams, so a
// call given 99 passes its gates and then fails on its arguments.
constexpr kvx_stream_id unknown = 99;

struct Gated {
    const char* name;
    std::function<kvx_status_t()> call;
    /// What the call answers on a started library, and whether a console signal stops it.
    kvx_status_t status;
    bool stops_at_a_signal;
};

// Expands to the first two members of a row, the name as text and a lambda that makes the call.
// The lambda captures nothing, so the arguments have to be constants or objects with static
// storage.
#define GATED(function, ...) #function, [] { return function(__VA_ARGS__); }

TEST(OutputGates, EveryCallWaitsForStartUpAndSomeStopAtASignal)
{
    // Static because the captureless lambda in its row could not name an automatic variable.
    static size_t count = 0;
    // Every expected status is an error, so no row creates or changes a stream and the same table
    // can run three times over. Cancelling and destroying are among the rows that a signal does
    // not stop.
    const Gated calls[] = {
        {GATED(kvx_out_create_stream, nullptr, nullptr, nullptr, 0, 0, nullptr), 353, true},
        {GATED(kvx_out_create_stream_ex, nullptr, nullptr), 351, true},
        {GATED(kvx_out_create_gen_stream, nullptr, nullptr), 351, true},
        {GATED(kvx_out_query_address, unknown, 0, nullptr, nullptr), 351, true},
        {GATED(kvx_out_query_chunk_num, unknown, &count), 351, true},
        {GATED(kvx_out_get_next_chunk, unknown, nullptr, nullptr), 351, true},
        {GATED(kvx_out_get_next_chunk_dynamic, unknown, nullptr, nullptr, 0, nullptr, nullptr), 351, true},
        {GATED(kvx_out_commit, unknown, 0, 0), 351, true},
        {GATED(kvx_out_commit_chunk, unknown, 0, nullptr, 0), 21, true},
        {GATED(kvx_out_commit_chunk_to, unknown, 0, nullptr, 0, nullptr), 21, true},
        {GATED(kvx_out_skip_chunks, unknown, 1), 351, true},
        {GATED(kvx_out_modify_gen_stream_rate, unknown, nullptr), 351, true},
        {GATED(kvx_out_modify_common_stream_qos_dscp, unknown, 63), 351, true},
        {GATED(kvx_out_modify_common_stream_ecn, unknown, 3), 351, true},
        {GATED(kvx_out_cancel_unsent_chunks, unknown), 351, false},
        {GATED(kvx_out_destroy_stream, unknown), 351, false},
        {GATED(kvn_output_get_chunk_count_v1, unknown, nullptr), 352, true},
        {GATED(kvn_output_update_dscp_v1, unknown, 64), 352, true},
        {GATED(kvn_output_update_ecn_v1, unknown, 4), 352, true},
        {GATED(kvn_output_gen_update_rate_v1, unknown, nullptr), 351, true},
        {GATED(kvn_output_gen_create_stream_v1, nullptr, nullptr), 352, false},
        {GATED(kvn_output_gen_get_next_chunk_v1, nullptr), 351, false},
        {GATED(kvn_output_gen_append_packet_to_chunk_v1, nullptr, nullptr, 1), 351, false},
        {GATED(kvn_output_gen_commit_chunk_v1, nullptr, 0), 351, false},
        {GATED(kvn_output_gen_destroy_stream_v1, unknown), 351, false},
        {GATED(kvn_output_media_create_stream_v1, nullptr, nullptr), 351, false},
        {GATED(kvn_output_media_get_local_address_v1, nullptr, nullptr), 351, false},
        {GATED(kvn_output_media_get_remote_address_v1, nullptr, nullptr), 351, false},
        {GATED(kvn_output_media_get_next_chunk_v1, nullptr), 351, false},
        {GATED(kvn_output_media_commit_chunk_v1, nullptr, 0), 351, false},
        {GATED(kvn_output_media_destroy_stream_v1, unknown), 351, false},
    };
    Rig rig{{.start = false}};
    // One status for all rows, whatever their arguments, shows that the check for a started
    // library comes before any check of an argument. This pass has to run before the rig is
    // started.
    for (const Gated& gated : calls)
        EXPECT_EQ(gated.call(), 26u) << gated.name;

    ASSERT_EQ(rig.start(), 0u);
    for (const Gated& gated : calls)
        EXPECT_EQ(gated.call(), gated.status) << gated.name;

    // Setting the flag stands in for a console signal. It belongs to the library's context and not
    // to this test's rig variable, so it is cleared again below before the rig is torn down.
    library_context().signal_received = true;
    // Where the signal counts, 500 replaces the status of the second pass, so it too is looked at
    // before the arguments: the first row changes from 353 to 500, while destroying a stream still
    // answers 351.
    for (const Gated& gated : calls)
        EXPECT_EQ(gated.call(), gated.stops_at_a_signal ? 500u : gated.status) << gated.name;
    library_context().signal_received = false;
}

TEST(OutputGates, AHandleThatIsBoundBeforeStartUpStaysUnbound)
{
    // The address of the log serves only as a session pointer that is not null. Without it a null
    // session at the end would not prove that the init calls had cleared anything.
    LogCapture log;
    kvn_output_media_context context{.session = &log, .block = 1};
    kvn_output_media_chunk_handle media{.session = &log};
    kvn_output_gen_chunk_handle generic{.session = &log};

    kvn_output_media_init_context_v1(&context, 0);
    kvn_output_media_init_chunk_handle_v1(&media, 1);
    kvn_output_gen_init_chunk_handle_v1(&generic, 2);

    EXPECT_THAT((std::array{context.session, media.session, generic.session}), Each(IsNull()));
    EXPECT_TRUE(log.has(LogLevel::error, "the context for the media stream #0."));
    EXPECT_TRUE(log.has(LogLevel::error, "get-next-chunk curser for the media stream #1."));
    EXPECT_TRUE(log.has(LogLevel::error, "get-next-chunk cursor for the generic stream #2."));
    // No rig has started the library, yet these two answer 351 and not the 26 of the calls in the
    // gate table. An unbound handle and a null one are treated alike.
    EXPECT_EQ(kvn_output_media_cancel_unsent_chunks_v1(&media), 351u);
    EXPECT_EQ(kvn_output_media_skip_chunks_v1(nullptr, 1), 351u);
}

/// A media stream and a generic one.
class OutputCalls : public testing::Test {
protected:
    // The members are built before this body runs, so the media stream already exists when the
    // handle is bound to it.
    OutputCalls()
    {
        kvn_output_media_init_chunk_handle_v1(&handle, media);
        rig.adapter.keep_sent_frames();
    }

    // Lets a full second of the rig's nanosecond clock pass so that committed chunks can leave,
    // then cancels what a test took but did not commit. The members still exist while this body
    // runs, so the streams are closed on a running library.
    ~OutputCalls() override
    {
        rig.run_for(1'000'000'000);
        EXPECT_EQ(kvx_out_cancel_unsent_chunks(media), 0u);
        EXPECT_EQ(kvx_out_destroy_stream(media), 0u);
    }

    // Declared first and so destroyed last, after the generic stream that was built on it.
    Rig rig{output_rig(true)};
    // The first stream of the rig and therefore id 0, which the text of a refusal below relies on.
    kvx_stream_id media = MediaRecords{}.create();
    GenericStream generic{rig};
    kvn_output_media_chunk_handle handle{};
    void* data = nullptr;
    uint16_t* sizes = nullptr;
};

TEST_F(OutputCalls, ACallForTheOtherKindOfStreamIsRefused)
{
    // The pointer to the chunk is valid, so the 304 comes from the kind of stream. A null chunk is
    // answered with 353 on the generic stream in the next test.
    const GenChunk no_packets{};
    EXPECT_EQ(kvx_out_commit_chunk(media, 0, &no_packets, 0), 304u);
    EXPECT_TRUE(answers(rig, 304, "stream_id 0 is not Generic",
                        [&] { return kvx_out_modify_gen_stream_rate(media, nullptr); }));
    // The arguments have to be complete to get this far: the next test shows that a count of 0 is
    // answered with 354 and a null array of sizes with 355, on this same stream.
    EXPECT_EQ(kvx_out_get_next_chunk_dynamic(media, &data, nullptr, 1, &sizes, nullptr), 304u);
    EXPECT_EQ(kvx_out_get_next_chunk(generic.id(), &data, nullptr), 304u);
    EXPECT_EQ(kvx_out_commit(generic.id(), 0, 0), 304u);
    EXPECT_EQ(kvx_out_cancel_unsent_chunks(generic.id()), 304u);
    EXPECT_EQ(kvx_out_skip_chunks(generic.id(), 1), 304u);

    const std::string unbound = "sender chunk, the stream is not initialized.";
    // Binding to a stream of the other kind leaves the handle unbound, so the versioned calls
    // report 351 for a missing stream where the legacy ones report 304. The destructor works with
    // the media id and does not need this handle.
    kvn_output_media_init_chunk_handle_v1(&handle, generic.id());
    EXPECT_TRUE(answers(rig, 351, unbound, [&] { return kvn_output_media_get_next_chunk_v1(&handle); }));
    EXPECT_TRUE(answers(rig, 351, unbound, [&] { return kvn_output_media_commit_chunk_v1(&handle, 0); }));
    kvn_output_gen_init_chunk_handle_v1(generic.handle(), media);
    EXPECT_TRUE(
        answers(rig, 351, unbound, [&] { return kvn_output_gen_get_next_chunk_v1(generic.handle()); }));
}

TEST_F(OutputCalls, ArgumentsAreCheckedInTheirOrder)
{
    // Each call mends the argument that the one before it was refused for, so the statuses 352,
    // 354 and 355 give the order of the checks.
    EXPECT_EQ(kvx_out_get_next_chunk(media, nullptr, nullptr), 352u);
    EXPECT_EQ(kvx_out_get_next_chunk_dynamic(media, nullptr, nullptr, 0, nullptr, nullptr), 352u);
    EXPECT_EQ(kvx_out_get_next_chunk_dynamic(media, &data, nullptr, 0, nullptr, nullptr), 354u);
    EXPECT_EQ(kvx_out_get_next_chunk_dynamic(media, &data, nullptr, 1, nullptr, nullptr), 355u);
    EXPECT_EQ(kvx_out_commit(media, 0, 0), 23u) << "none of these has taken a chunk";

    // Both the time and the chunk are wrong here and 352 is the answer for the time. With a time
    // of 0, which does not count as past, the same null chunk gives 353.
    EXPECT_EQ(kvx_out_commit_chunk(generic.id(), rig.now() - 1, nullptr, 0), 352u);
    EXPECT_EQ(kvx_out_commit_chunk(generic.id(), 0, nullptr, 0), 353u);
    const GenPacket without_pieces{nullptr, 1};
    for (const GenChunk chunk : {GenChunk{nullptr, 1}, GenChunk{&without_pieces, 1}})
        EXPECT_EQ(kvx_out_commit_chunk(generic.id(), 0, &chunk, 0), 350u);

    const std::array<kvn_mem_region, 3> pieces{};
    const auto append = [&](const kvn_mem_region* regions, size_t count) {
        return kvn_output_gen_append_packet_to_chunk_v1(generic.handle(), regions, count);
    };
    // The count of 0 is wrong as well, but the handle holds no chunk yet and that is reported
    // first. Once a chunk is taken, counts of 0 and 3 are both refused with 353.
    EXPECT_TRUE(answers(rig, 351, "Param chunk can't be NULL", [&] { return append(pieces.data(), 0); }));
    ASSERT_EQ(kvn_output_gen_get_next_chunk_v1(generic.handle()), 0u);
    EXPECT_EQ(append(pieces.data(), 0), 353u);
    EXPECT_EQ(append(pieces.data(), 3), 353u);
    EXPECT_TRUE(answers(rig, 352, "can't be NULL", [&] { return append(nullptr, 1); }));
}

TEST_F(OutputCalls, ASendTimeIsAbsoluteOrRelativeAndNeverInThePast)
{
    const uint64_t start = rig.now();
    for (int chunk = 0; chunk < 3; ++chunk)
        ASSERT_EQ(kvn_output_media_get_next_chunk_v1(&handle), 0u);

    // One nanosecond too early. The refused commit does not use up a chunk, so the three taken
    // above are still there for the three commits that follow.
    EXPECT_EQ(kvn_output_media_commit_chunk_v1(&handle, start - 1), 352u);
    EXPECT_TRUE(rig.log.has(LogLevel::warning,
                            "Media-stream commit timeout 1699999999999999999 is in the past, "
                            "now time is 1700000000000000000"));
    EXPECT_TRUE(rig.log.has(LogLevel::warning, "[kvx_out_commit:"));
    // The clock has not moved since it was read, and a time equal to now is accepted. The next two
    // commits are relative, one by argument and one by the handle's flags, giving start plus 1 ms
    // and start plus 2 ms.
    EXPECT_EQ(kvx_out_commit(media, start, 0), 0u);
    EXPECT_EQ(kvx_out_commit(media, 1'000'000, KVX_COMMIT_RELATIVE_TIME), 0u);
    handle.commit_flags = KVX_COMMIT_RELATIVE_TIME;
    EXPECT_EQ(kvn_output_media_commit_chunk_v1(&handle, 2'000'000), 0u);

    rig.run_for(3'000'000);
    const std::vector<nibx::SentFrame> frames = rig.adapter.take_sent_frames();
    ASSERT_EQ(frames.size(), 6u);
    // A chunk is two packets, so frames 0, 2 and 4 are the first of each chunk and leave 0,
    // 1'000'000 and 2'000'000 ns after the start.
    for (size_t chunk = 0; chunk < 3; ++chunk)
        EXPECT_EQ(frames[2 * chunk].departure_ns - start, chunk * 1'000'000);
}

TEST_F(OutputCalls, AFailedGetNextChunkEmptiesTheHandleButLeavesItBound)
{
    // Takes the first of the stream's three chunks and keeps its address. The loop takes the other
    // two, so the fourth request finds none free and fails with 22.
    ASSERT_EQ(kvx_out_get_next_chunk(media, &data, nullptr), 0u);
    for (int chunk = 1; chunk < 3; ++chunk)
        ASSERT_EQ(kvn_output_media_get_next_chunk_v1(&handle), 0u);
    // Set to something other than 0 so that the reset by the failing call can be seen.
    handle.commit_flags = KVX_COMMIT_RELATIVE_TIME;

    EXPECT_EQ(kvn_output_media_get_next_chunk_v1(&handle), 22u);

    EXPECT_THAT(handle.addrs, Each(IsNull()));
    EXPECT_EQ(handle.commit_flags, 0u);
    // Cancelling through the handle works only because its session survived the failure. It also
    // gives the chunks back, so the next request returns the first chunk again, at the address
    // kept in data.
    EXPECT_EQ(kvn_output_media_cancel_unsent_chunks_v1(&handle), 0u);
    EXPECT_EQ(kvn_output_media_get_next_chunk_v1(&handle), 0u);
    EXPECT_THAT(handle.addrs, ElementsAre(data, nullptr));
}

TEST_F(OutputCalls, TheVersionedGetNextChunkSettlesASkip)
{
    ASSERT_EQ(kvx_out_get_next_chunk(media, &data, nullptr), 0u);

    // Modulo the stream's three chunks, each of two strides of 64 bytes.
    EXPECT_EQ(kvn_output_media_skip_chunks_v1(&handle, 5), 0u);

    ASSERT_EQ(kvn_output_media_get_next_chunk_v1(&handle), 0u);
    // 5 modulo 3 is 2, counted from the chunk taken first, and two chunks of 128 bytes make 256.
    // The usual step to the next chunk is not added on top, as that would have led back to offset
    // 0.
    EXPECT_EQ(handle.addrs[0], static_cast<char*>(data) + 256);
}

TEST_F(OutputCalls, AddressesAreThoseOfAMediaBlockThatTheStreamSends)
{
    sockaddr_in local{};
    sockaddr_in remote{};
    EXPECT_EQ(kvx_out_query_address(media, 0, nullptr, nullptr), 350u);
    EXPECT_EQ(kvx_out_query_address(media, 1, &local, &remote), 351u);
    EXPECT_EQ(kvx_out_query_address(generic.id(), 1, &local, &remote), 351u);
    EXPECT_EQ(local.sin_family + remote.sin_family, 0) << "nothing is written";

    // The text is copied into a string at once because inet_ntoa returns a buffer that its next
    // call overwrites, and one expression below formats two addresses.
    const auto text = [](const sockaddr_in& address) {
        return std::string{inet_ntoa(address.sin_addr)} + ":" + std::to_string(ntohs(address.sin_port));
    };
    ASSERT_EQ(kvx_out_query_address(generic.id(), 0, &local, &remote), 0u);
    EXPECT_EQ(text(local) + " " + text(remote), "127.0.0.1:4000 239.1.2.3:5004");

    // The block starts as 1 on purpose. The stream has only block 0, so the calls below succeed
    // only if binding the context also resets the block.
    kvn_output_media_context context{.block = 1};
    kvn_output_media_init_context_v1(&context, media);
    // The two variables are swapped compared with the query above, so neither result can pass on
    // what that query left behind.
    EXPECT_EQ(kvn_output_media_get_local_address_v1(&context, &remote), 0u);
    EXPECT_THAT(text(remote), testing::StartsWith("127.0.0.1:"));
    EXPECT_EQ(kvn_output_media_get_remote_address_v1(&context, &local), 0u);
    EXPECT_EQ(text(local), "239.1.2.3:5000");

    // The address is captured by value because the parameter is gone by the time the returned
    // lambda runs.
    const auto ask = [&](sockaddr_in* address) {
        return [&, address] { return kvn_output_media_get_remote_address_v1(&context, address); };
    };
    EXPECT_TRUE(answers(rig, 352, "Param (const void *)address can't be NULL", ask(nullptr)));
    kvn_output_media_set_context_block_v1(&context, 1);
    EXPECT_TRUE(answers(rig, 351, "No stream created for SDP media block index 1", ask(&remote)));
    kvn_output_media_init_context_v1(&context, unknown);
    EXPECT_TRUE(answers(rig, 351, "is not referring any existing stream.", ask(&remote)));
}

TEST_F(OutputCalls, TheChunkCountIsFixedAtCreation)
{
    MediaRecords two_blocks;
    kvn_output_media_set_chunk_count_v1(&two_blocks.blocks[1], 2);
    kvn_output_media_assign_mem_blocks_v1(&two_blocks.stream, two_blocks.blocks.data(), 2);
    const GenericOptions options{.packets_per_chunk = 3};
    kvx_out_gen_stream_params counted = legacy_record(options);
    // The flag makes the record's own count decide instead of the one worked out from the packets.
    counted.flags |= KVX_OUT_STREAM_CHUNK_COUNT;
    counted.chunk_count = 7;

    std::array<kvx_stream_id, 3> ids{};
    EXPECT_EQ(kvn_output_media_create_stream_v1(&two_blocks.stream, &ids[0]), 0u);
    EXPECT_EQ(create_generic_stream(options, ids[1]), 0u);
    EXPECT_EQ(kvx_out_create_gen_stream(&counted, &ids[2]), 0u);

    std::array<size_t, 3> counts{};
    for (size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(kvn_output_get_chunk_count_v1(ids[i], &counts[i]), 0u);
        EXPECT_EQ(kvx_out_destroy_stream(ids[i]), 0u);
    }
    // A media stream adds up its blocks, 3 and 2 chunks. A generic one divides its 8 packets by 3
    // per chunk and drops the rest, which gives 2, unless the count is given, here 7.
    EXPECT_THAT(counts, ElementsAre(3 + 2, 8 / 3, 7));
}

} // namespace
} // namespace kestrova::test
