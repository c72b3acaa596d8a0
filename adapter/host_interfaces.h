// The host's interfaces, which the ports stand for.
#pragma once

#include "platform/network.h"

#include <optional>
#include <string_view>

namespace nibx {

/// Nothing when there is no such interface, or the host's list cannot be read.
std::optional<kestrova::platform::NetworkAdapter> find_host_adapter(std::string_view name);
std::optional<kestrova::platform::NetworkAdapter> find_loopback_adapter();

} // namespace nibx
