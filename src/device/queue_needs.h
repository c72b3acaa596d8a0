// What the queues that a stream asks a device for take of the host's memory, known before they are made, so
// that a stream is weighed with its queues and not only with its packets.
#pragma once

#include "platform/memory.h"

#include <cstdint>

namespace kestrova {

/// A completion queue of so many entries, as `create_cq` and `create_dpp_cq` make it.
platform::MemoryNeed completion_queue_need(uint32_t entry_count);

/// A paced send queue, as `create_pp_sq` makes it, and its number of entries.
platform::MemoryNeed send_queue_need();
uint32_t send_queue_entry_count();

/// A striding receive queue of so many entries, as `create_striding_rq` makes it.
platform::MemoryNeed striding_queue_need(uint32_t wqe_count);

/// What making and running any stream takes beside its queues and its packets: the library's records of it,
/// its sockets and handlers, the adapter's port on a device's first stream, page tables and what the
/// allocator keeps, as measured with room to spare. A thread's stack is mapped whole.
platform::MemoryNeed stream_running_need();

} // namespace kestrova
