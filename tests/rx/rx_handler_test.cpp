// The completion handlers against queue memory that the test writes by hand, for what the software adapter
// never produces or takes too long to reach.
#include "rx/rx_handler.h"

#include "core/exceptions.h"
#include "support/log_capture.h"

#include <algorithm>
#include <gmock/gmock.h>

namespace kestrova {
namespace {

using testing::ElementsAre;
using Bytes = std::vector<uint8_t>;

// The defaults describe a good 100-byte packet, with both checksum bits set, so a test names only
// the fields that matter to it.
struct Completion {
    uint8_t opcode = 0x2;
    uint16_t stride = 0;
    uint32_t sequence = 0;
    uint32_t byte_count = 100;
    uint8_t checksum_bits = 0x06;
    uint32_t tag_word = 0;
    uint64_t timestamp = 0;
};

// Plays the adapter's part: complete() writes entries into the completion queue, and the handler's
// progress is read back from the doorbell records. The handlers are given pointers into these
// members, so a test makes its handler once, before the first complete().
class Queues : public testing::Test {
protected:
    static constexpr uint32_t cq_entries = 16;

    kvx_cq make_cq(uint32_t entry_size = 64)
    {
        entry_size_ = entry_size;
        // The last byte of an unwritten entry reads as opcode 0xF with owner bit 1. Entries of the
        // first lap carry owner bit 0, so the handler can tell that nothing has arrived there yet.
        entries_.assign(cq_entries * entry_size / 8, 0xF1F1'F1F1'F1F1'F1F1);
        return {.buffer = reinterpret_cast<uint8_t*>(entries_.data()),
                .doorbell_record = cq_doorbell_,
                .entry_count = cq_entries,
                .entry_size = entry_size};
    }

    RxHandler striding(uint32_t descriptor_count, uint32_t strides_per_wqe, uint32_t entry_size = 64)
    {
        std::vector<WqeDescriptor> descriptors;
        // Descriptor i starts at 0x11'2200'0000 + i * 0x1000, so the posted address alone tells
        // which descriptor a slot holds.
        for (uint64_t i = 0; i < descriptor_count; ++i)
            descriptors.push_back({0x11'2200'0000 + i * 0x1000, 0x1000, 0xABCD});
        const RqRecord rq{
            .wqe_buffer = wqes_.data(), .wqe_count = 8, .wqe_stride = 32, .doorbell_record = &rq_doorbell_};
        return {rq, make_cq(entry_size), descriptors, strides_per_wqe};
    }

    // The receive queue record is empty here, so placement tests can look only at consumed(), not
    // at posted() or wqe().
    RxHandlerDpp placing(uint32_t strides, uint32_t sequence_mask)
    {
        return {RqRecord{}, make_cq(), strides, sequence_mask};
    }

    // Writes the next entry in device byte order. Nothing stops it from overrunning the handler,
    // so no more than 16 entries may be waiting at a time.
    void complete(const Completion& completion)
    {
        // Addresses the last 64 bytes of the entry. With 128-byte entries, entry 0 is written at
        // offset 64; with 64-byte entries, at offset 0.
        uint8_t* entry =
            reinterpret_cast<uint8_t*>(entries_.data()) + (produced_ % cq_entries + 1) * entry_size_ - 64;
        std::fill_n(entry, 64, 0);
        store_big_endian<uint32_t>(entry + 8, completion.sequence);
        entry[28] = completion.checksum_bits;
        store_big_endian<uint32_t>(entry + 44, completion.byte_count);
        store_big_endian<uint64_t>(entry + 48, completion.timestamp);
        store_big_endian<uint32_t>(entry + 56, completion.tag_word);
        store_big_endian<uint16_t>(entry + 60, completion.stride);
        // The opcode takes the upper four bits and the parity of the lap the lowest: entries 0 to
        // 15 get 0, 16 to 31 get 1. Without the change per lap, an old entry would look new once
        // the queue wraps.
        entry[63] = static_cast<uint8_t>(completion.opcode << 4 | (produced_++ / cq_entries & 1));
    }

    // The byte count is a running total, so three packets of 100 bytes carry 100, 200 and 300, and
    // the handler has to take differences.
    void place(uint32_t sequence, uint32_t size = 100)
    {
        complete({.sequence = sequence, .byte_count = running_bytes_ += size});
    }

    Bytes wqe(size_t slot) const { return {&wqes_[slot * 32], &wqes_[slot * 32] + 32}; }
    uint32_t posted() const { return load_big_endian<uint32_t>(&rq_doorbell_); }
    uint32_t consumed() const { return load_big_endian<uint32_t>(cq_doorbell_); }

    test::LogCapture log_;
    ChunkExtent chunk_;
    std::array<RxPacket, 32> packets_{};

private:
    std::vector<uint64_t> entries_;
    uint32_t entry_size_ = 0;
    uint32_t produced_ = 0;
    uint32_t running_bytes_ = 0;
    uint32_t cq_doorbell_[2] = {};
    Bytes wqes_ = Bytes(8 * 32, 0xEE);
    uint32_t rq_doorbell_ = 0;
};

MATCHER_P2(Is, packets, result, "")
{
    *result_listener << arg.packets << " packets, result " << static_cast<int>(arg.result);
    return arg.packets == static_cast<uint32_t>(packets) && arg.result == result;
}

using StridingHandler = Queues;
using PlacementHandler = Queues;

TEST_F(StridingHandler, RecyclesFiveDescriptorsThroughEightSlots)
{
    RxHandler handler = striding(5, 2);
    EXPECT_EQ(posted(), 5u);
    // After 16 zero bytes come the length 0x1000, the key 0xABCD and the address 0x11'2200'4000 of
    // descriptor 4, all big-endian.
    EXPECT_THAT(wqe(4), ElementsAre(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, //
                                    0, 0, 0x10, 0, 0, 0, 0xAB, 0xCD, 0, 0, 0, 0x11, 0x22, 0, 0x40, 0));

    // Four laps of the buffer are two and a half of the completion queue.
    for (uint32_t packet = 0; packet < 40; ++packet) {
        // Five descriptors of two strides give ten positions, after which the cursor starts again
        // at 0 even though the queue has eight slots.
        ASSERT_EQ(handler.stride_cursor().index(), packet % 10);
        complete({.stride = static_cast<uint16_t>(packet % 2)});
        const PollResult expected = packet % 10 == 9 ? PollResult::end_of_buffer : PollResult::nothing;
        ASSERT_THAT(handler.poll_cqe(chunk_, packets_), Is(1, expected)) << packet;

        // Both doorbells move only when a WQE has used up its two strides. After packet 2, one WQE
        // is finished: 6 are posted and 2 entries consumed, although 3 were polled.
        const uint32_t finished = (packet + 1) / 2;
        ASSERT_EQ(posted(), 5 + finished);
        ASSERT_EQ(consumed(), 2 * finished);
        // Slots repeat after 8 and descriptors after 5, so the pairing shifts. With 4 finished,
        // slot 0 holds descriptor 3, whose address has 0x30 in byte 30.
        ASSERT_EQ(wqe((4 + finished) % 8)[30], (4 + finished) % 5 * 0x10);
    }
}

TEST_F(StridingHandler, ReadsTheSecondHalfOfLongEntries)
{
    RxHandler handler = striding(4, 4, 128);
    // The size is the lower half of the byte count, 0x0514 = 1300, and the tag is the lower 24
    // bits of its word. The timestamp is handed on in device byte order, so a little-endian host
    // sees its bytes reversed.
    complete({.stride = 0,
              .byte_count = 0x0001'0514,
              .tag_word = 0xFF12'3456,
              .timestamp = 0x0102'0304'0506'0708});
    complete({.stride = 1, .byte_count = 60});

    ASSERT_THAT(handler.poll_cqe(chunk_, packets_), Is(2, PollResult::nothing));
    EXPECT_EQ(packets_[0].size, 1300);
    EXPECT_EQ(packets_[0].flow_tag, 0x12'3456u);
    EXPECT_EQ(packets_[0].raw_timestamp, 0x0807'0605'0403'0201u);
    EXPECT_EQ(chunk_.bytes, 1360u);
}

TEST_F(StridingHandler, FillersAndBadChecksumsUseUpStridesButDeliverNothing)
{
    RxHandler handler = striding(2, 4);
    complete({.stride = 0});
    // Bit 31 of the byte count marks a filler. The packet before it is still delivered, and the
    // cursor moves on to 4, the start of the second WQE, so the first one is posted again.
    complete({.stride = 1, .byte_count = 0x8000'0000});
    EXPECT_THAT(handler.poll_cqe(chunk_, packets_), Is(1, PollResult::rejected));
    EXPECT_EQ(handler.stride_cursor().index(), 4u);
    EXPECT_EQ(posted(), 3u);

    // Both checksum bits are required. Here one is missing, so the packet is dropped, but its
    // stride still counts and the cursor goes to 5.
    complete({.stride = 0, .checksum_bits = 0x02});
    EXPECT_THAT(handler.poll_cqe(chunk_, packets_), Is(0, PollResult::rejected));
    EXPECT_EQ(handler.stride_cursor().index(), 5u);

    // Stride 3 is the last of its WQE: the cursor passes over strides 5 and 6, ends the buffer and
    // returns to 0, and a fourth WQE is posted.
    complete({.stride = 3, .checksum_bits = 0x04});
    EXPECT_THAT(handler.poll_cqe(chunk_, packets_), Is(0, PollResult::rejected));
    EXPECT_EQ(handler.stride_cursor().index(), 0u);
    EXPECT_EQ(posted(), 4u);
}

TEST_F(StridingHandler, ThrowsAtAnErrorAfterThePacketsBeforeItAndGoesOn)
{
    RxHandler handler = striding(4, 8);
    complete({.stride = 0});
    // The low four timestamp bytes land in bytes 52 to 55 of the entry, from which the error line
    // takes its syndromes: 0xA1, 0xB2, 0xC3 and 0xD4.
    complete({.opcode = 0xE, .timestamp = 0xA1B2'C3D4});
    complete({.opcode = 0x7});
    complete({.stride = 1});

    // The poll stops in front of the error so that the packet already gathered is not lost; the
    // next call throws. Each throw uses up its entry, which is why the fourth poll reaches the
    // last packet.
    EXPECT_THAT(handler.poll_cqe(chunk_, packets_), Is(1, PollResult::packet));
    EXPECT_THROW(handler.poll_cqe(chunk_, packets_), HwException);
    EXPECT_TRUE(log_.has(LogLevel::error,
                         "vendor syndrome =0xc3, HW syndrome 0xa1, HW syndrome type 0xb2 syndrome=0xd4"));
    // Opcode 0x7 also throws, but without a second error response line.
    EXPECT_THROW(handler.poll_cqe(chunk_, packets_), HwException);
    EXPECT_EQ(log_.count("CQE response error"), 1u);
    EXPECT_THAT(handler.poll_cqe(chunk_, packets_), Is(1, PollResult::nothing));

    // cleanCq must not let the exception out; it logs it at debug level instead.
    complete({.opcode = 0xE});
    handler.cleanCq();
    EXPECT_TRUE(log_.has(LogLevel::debug, "got exception while destroying RxHandler RX poll failed"));
}

TEST_F(PlacementHandler, GrowsAChunkAtBothEndsButNeverAroundTheBuffer)
{
    struct Case {
        std::vector<uint32_t> arrivals;
        uint32_t packets;
        uint32_t first_sequence;
        PollResult result;
    };
    // With 8 strides the position is the sequence modulo 8. Packets 5, 6, 7 reach the last
    // position and 8 would start over, so the chunk ends. From 13 it grows down to 12 and 11 and
    // up to 14. A repeated 5 is a gap like a missing number, and 9, 8 cannot take in 7, since 8
    // sits at position 0.
    const Case cases[] = {
        {{5, 6, 7, 8}, 3, 5, PollResult::end_of_buffer},
        {{13, 12, 14, 11}, 4, 11, PollResult::nothing},
        {{5, 2}, 1, 5, PollResult::gap},
        {{5, 5}, 1, 5, PollResult::gap},
        {{7, 8}, 1, 7, PollResult::gap},
        {{9, 8, 7}, 2, 8, PollResult::gap},
        {{0xFFFF'FFFE, 0xFFFF'FFFF, 0}, 2, 0xFFFF'FFFE, PollResult::end_of_buffer},
    };
    RxHandlerDpp handler = placing(8, 0xFFFF'FFFF);
    uint32_t total = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arrivals));
        for (const uint32_t sequence : c.arrivals)
            place(sequence);
        ChunkExtent chunk;
        EXPECT_THAT(handler.poll_cqe_dpp(chunk, packets_), Is(c.packets, c.result));
        EXPECT_EQ(chunk.first_sequence, c.first_sequence);
        // The packet that did not fit is left in the queue. cleanCq then discards it, so one
        // handler can serve all cases while total follows every arrival.
        EXPECT_EQ(consumed(), total + c.packets);
        handler.cleanCq();
        EXPECT_EQ(consumed(), total += static_cast<uint32_t>(c.arrivals.size()));
    }
}

TEST_F(PlacementHandler, HasNoMorePositionsThanSequenceNumbers)
{
    // A 16-bit sequence has only 65536 values, so half of the 131072 strides can never be
    // addressed. 0xFFFF is therefore the last position and must end the buffer.
    RxHandlerDpp handler = placing(1 << 17, 0xFFFF);
    place(0xFFFE);
    place(0xFFFF);
    EXPECT_THAT(handler.poll_cqe_dpp(chunk_, packets_), Is(2, PollResult::end_of_buffer));
}

TEST_F(PlacementHandler, TakesSizesFromARunningCounterThatWrapsOneShort)
{
    RxHandlerDpp handler = placing(8, 0xFFFF);
    // The second size is 0xFFFFFFF4 - 0xFFFFFE00 = 500. The third crosses the wrap: modulo 2^32 it
    // would be 501, but the counter wraps at 2^32 - 1, which gives 489 + 11 = 500.
    complete({.sequence = 1, .byte_count = 0xFFFF'FE00});
    complete({.sequence = 2, .byte_count = 0xFFFF'FFF4});
    complete({.sequence = 3, .byte_count = 489});
    ASSERT_THAT(handler.poll_cqe_dpp(chunk_, packets_), Is(3, PollResult::nothing));
    EXPECT_EQ(packets_[1].size, 500);
    EXPECT_EQ(packets_[2].size, 500);

    // An empty packet in front of the chunk must not move the chunk's start.
    complete({.sequence = 0, .byte_count = 489});
    EXPECT_THAT(handler.poll_cqe_dpp(chunk_, packets_), Is(0, PollResult::rejected));
    EXPECT_EQ(chunk_.first_sequence, 1u);
}

} // namespace
} // namespace kestrova
