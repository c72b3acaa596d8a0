// The fields that the commands for receive and send queues share. A query's reply has the same layout.
#pragma once

#include "control_plane/command.h"

namespace qlam {

namespace queue_context {
constexpr Field state{32, 23, 20};
constexpr Field ts_format{32, 5, 4};
constexpr Field user_index{36, 23, 0};
constexpr Field cqn{40, 23, 0};
} // namespace queue_context

/// The ring of work-queue entries.
namespace wq_context {
constexpr Field type{80, 31, 28};
constexpr Field pd{88, 23, 0};
constexpr Field uar_index{92, 23, 0};
constexpr Field log_wqe_size{112, 19, 16};
constexpr Field log_wqe_count{112, 4, 0};
constexpr Field doorbell_is_umem{116, 31, 31};
constexpr Field ring_is_umem{116, 30, 30};
constexpr Field doorbell_umem{120};
constexpr Field ring_umem{124};
} // namespace wq_context

} // namespace qlam
