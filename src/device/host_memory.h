// What the host can give a stream, as the streams are weighed before they are made.
#pragma once

#include "platform/memory.h"

namespace kestrova {

/// What the host can give now. The first time that it cannot tell what the process's memory control group
/// allows, it says so with an error.
platform::AvailableMemory host_memory();

} // namespace kestrova
