// A shared-memory name outlives its process on Linux, unless it is unlinked first.
#pragma once

namespace kestrova::platform {

/// Unlinks every name that this process still has. It runs at exit; a death by signal has to call it.
void unlink_shared_names();

} // namespace kestrova::platform
