// The side of the adapter that a flow table, or an action made for one, belongs to.
#pragma once

#include <cstdint>

namespace qlam {

/// Only receive tables are supported.
enum class flow_table_type : uint32_t { receive = 0, transmit = 1 };

} // namespace qlam
