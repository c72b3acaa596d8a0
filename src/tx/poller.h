// Reads the completions of a send queue.
#pragma once

#include "device/queue_records.h"

#include <cstdint>

namespace kestrova {

enum class SendCompletion { none, sent, failed };

class Vnq5Poll {
public:
    /// Claims the queue: its record is pointed at this poller's consumer counter.
    explicit Vnq5Poll(kvx_cq& cq);
    Vnq5Poll(const Vnq5Poll&) = delete;
    Vnq5Poll& operator=(const Vnq5Poll&) = delete;

    /// Consumes one completion, if there is one. What the adapter says of a failure is logged.
    SendCompletion poll();

private:
    const kvx_cq cq_;
    uint32_t consumer_counter_ = 0;
};

} // namespace kestrova
