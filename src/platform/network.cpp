#include "platform/network.h"

#include <algorithm>

namespace kestrova::platform {

MacAddress to_mac(const PhysicalAddress& address)
{
    MacAddress mac{};
    std::copy_n(address.begin(), std::min(address.size(), mac.size()), mac.begin());
    return mac;
}

} // namespace kestrova::platform
