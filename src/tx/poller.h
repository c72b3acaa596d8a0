// Reads the completions of a send queue.
#pragma once

#include "device/queue_records.h"

#include <cstdint>
#include <optional>

namespace kestrova {

struct SendCompletion {
    /// The counter of the entry that it is for.
    uint16_t wqe_counter = 0;
    bool failed = false;
};

class Vnq5Poll {
public:
    /// Claims the queue: its record is pointed at this poller's consumer counter.
    explicit Vnq5Poll(kvx_cq& cq);
    Vnq5Poll(const Vnq5Poll&) = delete;
    Vnq5Poll& operator=(const Vnq5Poll&) = delete;

    /// Consumes one completion, if there is one. What the adapter says of a failure is logged.
    std::optional<SendCompletion> poll();

private:
    const kvx_cq cq_;
    uint32_t consumer_counter_ = 0;
};

} // namespace kestrova
