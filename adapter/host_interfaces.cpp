/*
 * Finds one of the host's network adapters, by name or as the loopback. Both searches ask for the
 * list anew and return the first match, so a caller that needs a lasting answer has to keep it.
 */
#include "adapter/host_interfaces.h"

namespace nibx {
namespace {

using kestrova::platform::NetworkAdapter;

template <typename Predicate>
std::optional<NetworkAdapter> find_adapter(Predicate wanted)
{
    constexpr size_t generous_buffer_size = 1 << 20;
    auto list = kestrova::platform::host_network().list_adapters(generous_buffer_size);
    // Not const, so that the match can be moved out of the list.
    for (NetworkAdapter& adapter : list.adapters) {
        if (wanted(adapter))
            return std::move(adapter);
    }
    return std::nullopt;
}

} // namespace

std::optional<NetworkAdapter> find_host_adapter(std::string_view name)
{
    return find_adapter([&](const NetworkAdapter& adapter) { return adapter.name == name; });
}

std::optional<NetworkAdapter> find_loopback_adapter()
{
    return find_adapter([](const NetworkAdapter& adapter) { return adapter.is_loopback; });
}

} // namespace nibx
