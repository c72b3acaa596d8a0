// The software side of a receive queue and its completion queue: it reads completions, and gives the adapter
// back what they used up. One thread drives it; it never blocks, locks or allocates.
#pragma once

#include "device/cqe.h"
#include "device/queue_records.h"
#include "rx/rx_packet.h"

#include <cstdint>
#include <span>
#include <vector>

namespace kestrova {

/// The part of the receive buffer that one work-queue entry (WQE) offers.
struct WqeDescriptor {
    uint64_t address;
    uint32_t byte_count;
    uint32_t lkey;
};

/// For a striding queue: packets fill the strides of one WQE after the other.
class RxHandler {
public:
    /// Posts every descriptor, so the queue receives from here on.
    RxHandler(const RqRecord& rq, const kvx_cq& cq, std::vector<WqeDescriptor> descriptors,
              uint32_t strides_per_wqe);
    virtual ~RxHandler() = default;

    /// Reads the waiting packets into `packets`, as far as they fit, and adds them to `chunk`. An error
    /// completion is thrown as HwException, by the poll after the one that reports the packets before it.
    Polled poll_cqe(ChunkExtent& chunk, std::span<RxPacket> packets);

    /// The same for a placement queue. A striding queue has nothing to give here.
    virtual Polled poll_cqe_dpp(ChunkExtent& chunk, std::span<RxPacket> packets);

    /// Drains the completion queue at teardown.
    void cleanCq();

    StrideCursor stride_cursor() const { return cursor_; }
    uint32_t consumer_counter() const { return consumer_counter_; }

protected:
    explicit RxHandler(const kvx_cq& cq) : cq_{cq} {}

    void publish_consumer_counter();

    /// Consumes an entry that is no receive completion, and throws.
    [[noreturn, gnu::cold]] void fail_on(const Cqe& cqe, const char* poll_name);

    const kvx_cq cq_;
    uint32_t consumer_counter_ = 0;

private:
    /// Takes whatever comes next, without regard to chunks.
    virtual PollResult discard_completions();

    /// Hands the finished WQE back. True when it was the last one of the buffer.
    bool finish_wqe();
    void post_wqes(uint32_t count);

    RqRecord rq_;
    std::vector<WqeDescriptor> descriptors_;
    uint32_t strides_per_wqe_ = 0;
    uint32_t producer_counter_ = 0;
    /// The descriptor whose strides are being filled.
    uint32_t wqe_idx_ = 0;
    StrideCursor cursor_;
};

/// For a placement queue: packets lie where their sequence numbers say, and a chunk is a run of neighbours.
class RxHandlerDpp final : public RxHandler {
public:
    /// `strides` is a power of two.
    RxHandlerDpp(const RqRecord& rq, const kvx_cq& cq, uint32_t strides, uint32_t sequence_mask);

    Polled poll_cqe_dpp(ChunkExtent& chunk, std::span<RxPacket> packets) override;

private:
    PollResult discard_completions() override;

    const uint32_t strides_;
    /// The number of positions, less one.
    const uint32_t position_mask_;
    uint32_t running_byte_count_ = 0;
};

} // namespace kestrova
