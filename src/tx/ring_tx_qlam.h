// The transmit ring's objects on the adapter and on the host: its queues, its channel and its source port.
#pragma once

#include "device/flow_socket.h"
#include "platform/memory.h"
#include "tx/ring_tx.h"

#include <optional>

namespace kestrova {

class RingTXQLAM final : public RingTX {
public:
    /// Touches no device.
    RingTXQLAM(RingParams params, const RateCalculator& rate);

    /// What the queues of a ring take, with the data path's records of them, before they are made.
    static platform::MemoryNeed queue_need();

    kvx_status_t prepare() override;
    /// Throws KestroDevNotSupp for an adapter that the data path cannot drive.
    kvx_status_t init(TransmitRecord& statistics, ChannelRecord channel) override;

    const ChannelRecord& completion_channel() const override;
    kvx_status_t get_comp_channel(HANDLE* channel) const override;
    kvx_status_t arm_cq(OVERLAPPED* overlapped) override;
    kvx_status_t change_rate(const RateRecord& rate) override;

private:
    SendRate send_rate() const;
    kvx_status_t create_cq_sq(TransmitRecord& statistics);
    kvx_status_t claim_source_port();
    kvx_status_t resolve_addresses();
    kvx_status_t fill_headers();

    std::optional<FlowSocket> socket_;
    /// The primary's, for the duplicate; empty for the primary, which makes its own.
    ChannelRecord shared_channel_;
    CompletionChannel channel_;
    CompletionQueue cq_;
    Tis tis_;
    SendQueue sq_;
};

} // namespace kestrova
