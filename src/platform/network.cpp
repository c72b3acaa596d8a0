#include "platform/network.h"

#include <algorithm>

namespace kestrova::platform {
namespace {

template <typename Predicate>
std::optional<NetworkAdapter> find_adapter(Predicate wanted)
{
    constexpr size_t generous_buffer_size = 1 << 20;
    for (NetworkAdapter& adapter : host_network().list_adapters(generous_buffer_size).adapters) {
        if (wanted(adapter))
            return std::move(adapter);
    }
    return std::nullopt;
}

} // namespace

MacAddress to_mac(const PhysicalAddress& address)
{
    MacAddress mac{};
    std::copy_n(address.begin(), std::min(address.size(), mac.size()), mac.begin());
    return mac;
}

std::optional<NetworkAdapter> find_host_adapter(std::string_view name)
{
    return find_adapter([&](const NetworkAdapter& adapter) { return adapter.name == name; });
}

std::optional<NetworkAdapter> find_loopback_adapter()
{
    return find_adapter([](const NetworkAdapter& adapter) { return adapter.is_loopback; });
}

} // namespace kestrova::platform
