// The adapters as the network configuration objects and their parameter keys in the registry describe them.
#pragma once

#include "platform/network.h"

namespace kestrova::platform {

ComponentList read_network_components();

} // namespace kestrova::platform
