// Ethernet addresses.
#pragma once

#include "core/format_text.h"
#include "platform/network.h"

#include <string>

namespace kestrova {

using platform::MacAddress;

/// Six pairs of lower-case hexadecimal digits, joined by colons.
inline std::string mac_to_string(const MacAddress& mac)
{
    return format_text("{:02x}:{:02x}:{:02x}:{:02x}:{:02x}:{:02x}", mac[0], mac[1], mac[2], mac[3], mac[4],
                       mac[5]);
}

} // namespace kestrova
