// The states of send and receive queues, whose modify and query commands have one layout.
#pragma once

#include "adapter/command.h"

namespace nibx {

enum class QueueState : uint8_t { reset = 0, ready = 1, error = 3 };

/// Fields of the create and modify commands and of the query's reply.
namespace queue_field {
constexpr Field present_state{.byte = 8, .high = 31, .low = 28};
constexpr Field number{.byte = 8, .high = 23, .low = 0};
constexpr Field64 modify_mask{.byte = 16};
constexpr Field state{.byte = 32, .high = 23, .low = 20};
constexpr Field timestamp_format{.byte = 32, .high = 5, .low = 4};
constexpr Field user_index{.byte = 36, .high = 23, .low = 0};
constexpr Field completion_queue{.byte = 40, .high = 23, .low = 0};
constexpr Field ring_type{.byte = 80, .high = 31, .low = 28};
constexpr Field protection_domain{.byte = 88, .high = 23, .low = 0};
constexpr Field64 doorbell_offset{.byte = 96};
constexpr Field log_entry_size{.byte = 112, .high = 19, .low = 16};
constexpr Field log_entry_count{.byte = 112, .high = 4, .low = 0};
/// Both bits are set: the doorbell record and the ring lie in user memory.
constexpr Field user_memory_valid{.byte = 116, .high = 31, .low = 30};
constexpr Field doorbell_memory{.byte = 120};
constexpr Field ring_memory{.byte = 124};
constexpr Field64 ring_offset{.byte = 128};
} // namespace queue_field

/// The state that a modify command asks of a queue in state `present`; refuses a change that is not allowed.
QueueState requested_state(const Command& modify, QueueState present);

} // namespace nibx
