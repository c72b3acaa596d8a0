#include "adapter/wire.h"

#include <stdexcept>

namespace nibx {

std::unique_ptr<Wire> open_interface_wire(const kestrova::platform::NetworkAdapter&)
{
    throw std::runtime_error{"this host has no packet sockets"};
}

} // namespace nibx
