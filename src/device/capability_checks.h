// Which of the public capabilities an adapter earns with its own.
#pragma once

#include "control_plane/capabilities.h"

#include <cstdint>

namespace kestrova {

/// Those of the `requested` bits that the adapter supports. Each check logs what it looked at.
uint64_t supported_capabilities(const qlam::adapter_hca_capabilities& caps, uint64_t requested);

} // namespace kestrova
