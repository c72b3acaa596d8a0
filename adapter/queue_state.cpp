/*
 * Decides whether a modify command may move a queue from its present state to the wanted one. It
 * only returns the new state; the caller stores it.
 */
#include "adapter/queue_state.h"

namespace nibx {

QueueState requested_state(const Command& modify, QueueState present)
{
    const auto believed = static_cast<QueueState>(modify.get(queue_field::present_state));
    const auto wanted = static_cast<QueueState>(modify.get(queue_field::state));
    require(wanted == QueueState::reset || wanted == QueueState::ready || wanted == QueueState::error,
            "no such queue state");

    // A ready queue fails by itself, and its owner need not have asked since.
    const bool failed_unnoticed = believed == QueueState::ready && present == QueueState::error;
    require(believed == present || failed_unnoticed, Status::bad_state, "the queue is in another state");
    // A failed queue becomes ready again only by way of reset. Asking for the state that the queue
    // is already in passes.
    require(!(present == QueueState::reset && wanted == QueueState::error) &&
                !(present == QueueState::error && wanted == QueueState::ready),
            Status::bad_state, "the change of state is not allowed");
    return wanted;
}

} // namespace nibx
