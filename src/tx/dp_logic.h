// The data path of one transmit ring: the writer of its send queue and the reader of its completions.
#pragma once

#include "tx/poller.h"
#include "tx/sender.h"

#include <cstdint>

namespace kestrova {

/// What one commit has put into a send queue. Only its last entry asks for a completion.
struct SendPost {
    /// 0 while nothing is in flight.
    uint32_t entries = 0;

    bool in_flight() const { return entries != 0; }
};

class DpLogic {
public:
    /// Throws KestroDevNotSupp for an adapter whose queues have other formats.
    DpLogic(uint32_t vendor_id, uint32_t device_id, const SqRecord& sq, kvx_cq& cq, double dummy_interval,
            double extra_dummy, TransmitRecord& statistics);

    SenderSG& sender() { return sender_; }

    /// Looks once for the completion of the oldest post; when it is there, the post is in flight no more.
    /// That holds for a failure too, so that the stream can still be destroyed; it throws HwException.
    void poll(SendPost& oldest);

private:
    SenderSG sender_;
    Vnq5Poll poller_;
};

} // namespace kestrova
