// From an output stream over the in-process wire into an input stream, and sleeping in between.
#include "rig/input_stream.h"
#include "rig/rig.h"
#include "support/event_waiter.h"
#include "util/byte_order.h"

#include <cstring>
#include <thread>

namespace kestrova::test {
namespace {

constexpr uint64_t by_sequence = KVX_IN_BUFFER_ATTER_STREAM_RTP_SEQN_PLACEMENT_ORDER;
constexpr uint64_t by_extended_sequence = KVX_IN_BUFFER_ATTER_STREAM_RTP_EXT_SEQN_PLACEMENT_ORDER;
// A raw stream delivers this many bytes ahead of the RTP packet, so a packet sent with 1217 bytes
// is expected back as 1259.
constexpr size_t network_header_size = 42;
/// A bound for what must happen; no test waits that long unless it fails.
constexpr int long_wait_ms = 30'000;

const sockaddr_in local = socket_address("127.0.0.1");
const sockaddr_in group = socket_address("239.1.2.3", 5004);

/// Sends numbered RTP packets of differing lengths in bursts, and keeps the latest burst to compare with.
class Sender {
public:
    // The upper bound for count in send: it sizes the arrays there, the number of slots in memory_
    // and the chunk size the stream is created with.
    static constexpr uint32_t longest_burst = 250;

    // rtp_packet must return exactly slot_size_ bytes, since packet() finds a slot by
    // multiplication.
    explicit Sender(size_t longest_packet) : slot_size_{longest_packet}
    {
        for (uint32_t slot = 0; slot < longest_burst; ++slot) {
            const Bytes packet = rtp_packet(slot, slot_size_);
            memory_.insert(memory_.end(), packet.begin(), packet.end());
        }
        // Registered once the vector has its final size, because growing could move the bytes away
        // from the address that the key covers.
        EXPECT_EQ(kvx_register_memory(memory_.data(), memory_.size(), local.sin_addr, &key_), 0u);
        const kvx_out_gen_stream_params params{.local_addr = &local,
                                               .packets_per_chunk = longest_burst,
                                               .remote_addr = &group,
                                               .flags = KVX_OUT_STREAM_REM_ADDR};
        EXPECT_EQ(kvx_out_create_gen_stream(&params, &id_), 0u);
    }

    ~Sender()
    {
        // The adapter's thread may be between the last packet and its completion.
        for (int waited_ms = 0; kvx_out_destroy_stream(id_) == KVX_ERR_BUSY && waited_ms < long_wait_ms;
             ++waited_ms)
            std::this_thread::sleep_for(std::chrono::milliseconds{1});
        // The key goes after the stream, whose packets may point into memory_ until it is
        // destroyed. The bytes themselves are freed last, with the members.
        EXPECT_EQ(kvx_deregister_memory(key_, local.sin_addr), 0u);
    }

    kvx_stream_id id() const { return id_; }
    uint32_t sent() const { return sent_; }

    /// The previous burst must have left.
    kvx_status_t send(uint32_t count)
    {
        GenIovec pieces[longest_burst];
        GenPacket packets[longest_burst];
        // Set before the loop, since packet() counts slots from here. Each burst starts again at
        // slot 0 and overwrites the one before, so the reader must be done comparing that one as
        // well.
        burst_start_ = sent_;
        for (uint32_t i = 0; i < count; ++i, ++sent_) {
            const std::span<uint8_t> bytes = packet(sent_);
            // The low half goes into the RTP sequence number, the high half right behind the
            // 12-byte header, and the whole number into the last four bytes: packet 65537 carries
            // 1, 1 and 65537. A slot of 22 bytes leaves 18 for the shortest packet, which 12 + 2 +
            // 4 fill exactly; in a smaller slot the numbers would overlap.
            store_big_endian<uint16_t>(&bytes[2], static_cast<uint16_t>(sent_));
            store_big_endian<uint16_t>(&bytes[12], static_cast<uint16_t>(sent_ >> 16));
            store_big_endian<uint32_t>(&bytes[bytes.size() - 4], sent_);
            pieces[i] = {reinterpret_cast<uintptr_t>(bytes.data()), static_cast<uint32_t>(bytes.size()),
                         key_};
            packets[i] = {&pieces[i], 1};
        }
        const GenChunk chunk{packets, count};
        return kvx_out_commit_chunk(id_, 0, &chunk, 0);
    }

    // Valid for the latest burst alone. The length follows from the number, so sender and checker
    // agree on it without a table: with slots of 220 bytes and a burst that began at 10, packet 12
    // starts at byte 440 and is 218 bytes long.
    std::span<uint8_t> packet(uint32_t sequence)
    {
        return {&memory_[(sequence - burst_start_) * slot_size_], slot_size_ - sequence % 5};
    }

private:
    size_t slot_size_;
    Bytes memory_;
    uint32_t key_ = 0;
    kvx_stream_id id_ = -1;
    uint32_t sent_ = 0;
    uint32_t burst_start_ = 0;
};

/// Compares what an input stream delivers with what was sent, without a copy.
class Checker {
public:
    Checker(InputStream& stream, Sender& sender, bool raw = false)
        : stream_{stream}, sender_{sender}, skipped_{raw ? network_header_size : 0}
    {}

    uint32_t received() const { return received_; }
    uint32_t wraps() const { return wraps_; }

    // Reads chunk after chunk until one comes back empty. Success means that nothing wrong was
    // delivered, not that all has arrived; callers compare received() with sent() for that.
    testing::AssertionResult take_what_is_there()
    {
        for (;;) {
            const InputChunk chunk = stream_.next_chunk();
            if (chunk.status != 0)
                return testing::AssertionFailure() << "status " << chunk.status;
            if (chunk.packet_count == 0)
                return testing::AssertionSuccess();
            // A finished lap of the buffer is expected to add one to this sum, which the tests
            // hold against the laps they meant to send.
            wraps_ += chunk.end_flags;
            for (size_t i = 0; i < chunk.packet_count; ++i, ++received_) {
                // The count is tested first, so a surplus packet fails before matches asks for a
                // slot that was not filled for it.
                if (received_ == sender_.sent() || !matches(chunk, i))
                    return testing::AssertionFailure() << "packet " << received_ << " is wrong";
            }
        }
    }

private:
    bool matches(const InputChunk& chunk, size_t index) const
    {
        const std::span<const uint8_t> sent = sender_.packet(received_);
        const kvx_in_packet_info& info = chunk.packet_info[index];
        // With the total right, the comparisons below cover the packet to its last byte. If 20
        // bytes of a 1217-byte packet lie in the header block, the payload must report 1197.
        if (size_t{info.header_size} + info.payload_size != skipped_ + sent.size())
            return false;
        const auto* payload = static_cast<uint8_t*>(chunk.payload_ptr) + index * stream_.payload_stride();
        // Without a header block the whole packet lies in the payload, behind the network header
        // if the stream is raw.
        if (!chunk.header_ptr)
            return std::memcmp(payload + skipped_, sent.data(), sent.size()) == 0;
        const auto* header = static_cast<uint8_t*>(chunk.header_ptr) + index * stream_.header_stride();
        // When a raw stream is split, the network header must lie wholly in the header block, or
        // this unsigned subtraction would wrap.
        const size_t in_header = info.header_size - skipped_;
        return std::memcmp(header + skipped_, sent.data(), in_header) == 0 &&
               std::memcmp(payload, &sent[in_header], info.payload_size) == 0;
    }

    // Both references must outlive the checker, so the tests declare it last.
    InputStream& stream_;
    Sender& sender_;
    size_t skipped_;
    // Doubles as the number of the packet expected next, which works because the sender counts
    // from 0 and packets must arrive in the order sent.
    uint32_t received_ = 0;
    uint32_t wraps_ = 0;
};

// Sends full bursts until the total has passed the given number of laps. With 1024 elements and
// three laps it stops after 13 bursts: 3000 is not yet past 3072, while 3250 is, and still short
// of a fourth lap at 4096. The buffer must hold more elements than one burst, or the surplus could
// complete another lap.
void send_round_the_buffer(Rig& rig, const InputOptions& options, uint32_t wraps)
{
    InputStream stream{options};
    // Attached before the first burst, so that packet 0 already has a flow to arrive by.
    ASSERT_EQ(stream.attach(flow_to(group)), 0u);
    Sender sender{size_t{options.header_size} + options.payload_size};
    Checker checker{stream, sender, options.rx_type == KVX_RAW_PACKET};
    while (sender.sent() <= wraps * options.elements) {
        ASSERT_EQ(sender.send(Sender::longest_burst), 0u);
        // The burst has to leave and arrive here: the check below reads it, and the next send
        // reuses its slots.
        rig.adapter.advance_until_idle();
        ASSERT_TRUE(checker.take_what_is_there());
        // Catches packets missing from the end of a burst, which take_what_is_there lets pass.
        ASSERT_EQ(checker.received(), sender.sent());
    }
    EXPECT_EQ(checker.wraps(), wraps);
}

// The name becomes the suffix of the test's name, where GoogleTest wants it unique and made of
// letters and digits.
struct Layout {
    const char* name;
    InputOptions options;
};

class RoundTrip : public testing::TestWithParam<Layout> {};

TEST_P(RoundTrip, DeliversEveryByteInEveryKindOfMemory)
{
    // One rig serves all six pairs of family and memory, so a stream left over from one pass could
    // disturb the next.
    Rig rig;
    InputOptions options = GetParam().options;
    for (const Family family : {Family::legacy, Family::versioned}) {
        for (const InputMemory memory :
             {InputMemory::library, InputMemory::application, InputMemory::registered}) {
            SCOPED_TRACE(testing::Message()
                         << "family " << static_cast<int>(family) << ", memory " << static_cast<int>(memory));
            options.family = family;
            options.memory = memory;
            send_round_the_buffer(rig, options, 3);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, RoundTrip,
    testing::Values(Layout{"Raw", {.rx_type = KVX_RAW_PACKET}},
                    Layout{"RawSplit", {.rx_type = KVX_RAW_PACKET, .header_size = 20}}, Layout{"Payload", {}},
                    Layout{"PayloadSplit", {.header_size = 20, .payload_size = 1200}},
                    Layout{"PayloadSplitWithoutPadding", {.header_size = 14, .payload_size = 200}},
                    Layout{"Placed", {.elements = 1024, .attr_flags = by_sequence}},
                    Layout{"PlacedSplit",
                           {.elements = 1024, .header_size = 20, .attr_flags = by_extended_sequence}}),
    [](const auto& layout) { return layout.param.name; });

TEST(RoundTripOfFiveWorkEntries, DeliversEveryByte)
{
    // Two laps of the buffer take the receive queue round its eight slots.
    Rig rig;
    // Two laps are 655360 packets, passed after 2622 bursts with 655500 sent. The 16-bit sequence
    // number goes round ten times on the way, so packets 0 and 65536 differ in the high half and
    // the tail instead.
    send_round_the_buffer(rig,
                          {.memory = InputMemory::application, .elements = 5 * 65536, .payload_size = 22}, 2);
}

TEST(Notification, ASleepingReaderMissesNoPacket)
{
    Rig rig{{.timing = Timing::threads}};
    for (const uint64_t attr_flags : {uint64_t{0}, by_sequence}) {
        EventWaiter waiter;
        InputStream stream{{.header_size = 20, .attr_flags = attr_flags}};
        ASSERT_EQ(stream.attach(flow_to(group)), 0u);
        HANDLE channel;
        ASSERT_EQ(kvx_get_event_channel(stream.id(), &channel), 0u);

        // The adapter's thread delivers each burst while this one polls, asks and falls asleep.
        Sender sender{220};
        Checker checker{stream, sender};
        for (uint32_t burst = 0; burst < 300; ++burst) {
            // Bursts grow from 1 to 60 packets, which makes 1830 a round and 9150 in five rounds.
            // The two wraps expected below depend on this total and on the stream's default number
            // of elements.
            ASSERT_EQ(sender.send(1 + burst % 60), 0u);
            ASSERT_TRUE(checker.take_what_is_there());
            // Asking comes after a look that found too little, and looking again after each
            // wake-up. The loop ends when the whole burst is read, which frees its slots for the
            // next send.
            while (checker.received() != sender.sent()) {
                ASSERT_EQ(kvx_request_notification(stream.id(), waiter.overlapped()), 0u);
                ASSERT_TRUE(waiter.wait(channel, long_wait_ms)) << "asleep at packet " << checker.received();
                ASSERT_TRUE(checker.take_what_is_there());
            }
        }
        EXPECT_EQ(checker.wraps(), 2u);
    }
}

TEST(Notification, OneRequestIsGoodForOneEventInEitherDirection)
{
    Rig rig;
    // Declared before the stream and so destroyed after it, because the last request is still open
    // on its OVERLAPPED when the test ends.
    EventWaiter waiter;
    InputStream stream;
    ASSERT_EQ(stream.attach(flow_to(group)), 0u);
    Sender sender{200};
    Checker checker{stream, sender};

    // The sender's turn comes first, and its packet reaches the stream too. Reading that packet at
    // the end of the turn leaves the stream nothing unread, so its own first request also stays
    // open until a packet is sent.
    for (const kvx_stream_id id : {sender.id(), stream.id()}) {
        SCOPED_TRACE(id);
        HANDLE channel;
        kvn_event_channel_params query;
        kvn_init_event_channel_v1(&query, id);
        kvn_set_event_channel_handle_v1(&query, &channel);
        ASSERT_EQ(kvn_establish_event_channel_v1(&query), 0u);
        kvn_notification_params request;
        kvn_init_notification_v1(&request, id);
        kvn_set_notification_overlapped_v1(&request, waiter.overlapped());

        ASSERT_EQ(kvn_request_notification_v1(&request), 0u);
        rig.step();
        // A timeout of 0 looks without sleeping. Nothing was sent since the request, so nothing
        // may have signalled it.
        EXPECT_FALSE(waiter.wait(channel, 0));
        ASSERT_EQ(sender.send(1), 0u);
        rig.adapter.advance_until_idle();
        EXPECT_TRUE(waiter.wait(channel, long_wait_ms));

        // A completion that came before the request, and was not read, wakes it too.
        ASSERT_EQ(kvn_request_notification_v1(&request), 0u);
        rig.step();
        EXPECT_TRUE(waiter.wait(channel, long_wait_ms));
        ASSERT_TRUE(checker.take_what_is_there());
    }

    // All is read, so the next request stays open, and goes with its stream.
    HANDLE channel;
    ASSERT_EQ(kvx_get_event_channel(stream.id(), &channel), 0u);
    ASSERT_EQ(kvx_request_notification(stream.id(), waiter.overlapped()), 0u);
    rig.step();
    EXPECT_FALSE(waiter.wait(channel, 0));
}

TEST(Notification, IsRefusedWithoutAStreamAFlowOrARecord)
{
    for (const bool verification : {false, true}) {
        const Rig rig{{.env = {{"KESTROVA_ENABLE_API_VERIFICATION", verification ? "1" : "0"}}}};
        const InputStream stream;
        const Sender sender{200};
        HANDLE channel;
        OVERLAPPED overlapped{};
        // The channel pointer and the OVERLAPPED are both given, so the missing flow is what gets
        // refused.
        EXPECT_EQ(kvx_get_event_channel(stream.id(), &channel), 34u);
        EXPECT_EQ(kvx_request_notification(stream.id(), &overlapped), 34u);
        for (const kvx_stream_id id : {1, 0x801, -1}) {
            EXPECT_EQ(kvx_get_event_channel(id, &channel), 351u);
            // The OVERLAPPED is null as well, yet the unknown id decides the answer.
            EXPECT_EQ(kvx_request_notification(id, nullptr), 351u);
        }
        // For a known stream the null pointer decides, even for the input stream without a flow
        // that answered 34 above.
        for (const kvx_stream_id id : {stream.id(), sender.id()}) {
            EXPECT_EQ(kvx_get_event_channel(id, nullptr), 352u);
            EXPECT_EQ(kvx_request_notification(id, nullptr), 352u);
        }

        // An unknown id and no OVERLAPPED at once, so the answer tells which is looked at first:
        // the pointer with verification on, the id with it off.
        const kvn_notification_params unknown_and_empty{.id = 1};
        EXPECT_EQ(kvn_request_notification_v1(&unknown_and_empty), verification ? 352u : 351u);
        EXPECT_EQ(kvn_request_notification_v1(nullptr), 351u);
        EXPECT_EQ(kvn_establish_event_channel_v1(nullptr), 351u);
    }
}

} // namespace
} // namespace kestrova::test
