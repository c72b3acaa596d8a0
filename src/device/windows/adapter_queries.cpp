/*
 * Answers questions about network adapters from the lists and replies that a NetworkInventory
 * hands over. GetVlanId and GetPhysicalAdapterByMAC walk the network components in much the same
 * way, skipping those of the wrong kind or without a parameter key and giving up at the first key
 * or index that cannot be read. get_adapters_addresses and AdapterQueryOid work on a single kind
 * of request and tidy its result. Nothing is cached here, so each call asks the inventory anew.
 */
#include "device/windows/adapter_queries.h"

#include "core/log.h"

#include <algorithm>
#include <charconv>

namespace kestrova {
namespace {

using platform::ComponentList;
using platform::NetworkComponent;

/// A component whose characteristics cannot be read gets the benefit of the doubt.
bool may_have(const NetworkComponent& component, uint32_t flags)
{
    return (component.characteristics.value_or(flags) & flags) != 0;
}

// The strict counterpart of may_have: unreadable characteristics count as 0 here. Such a component
// is thus neither dropped as hidden nor reported as physical.
bool is_known_to_have(const NetworkComponent& component, uint32_t flags)
{
    return (component.characteristics.value_or(0) & flags) != 0;
}

enum class ParameterKey { open, absent, failed };

// `search` is the name of the calling function, so that a message appears under the search that
// met the problem.
ParameterKey parameter_key_of(const NetworkComponent& component, const char* search)
{
    if (component.open_key_error != 0) {
        KV_LOG_AS(search, error, "OpenParamKey failed: {}\n", component.open_key_error);
        return ParameterKey::failed;
    }
    if (!component.has_key) {
        KV_LOG_AS(search, warning, "OpenParamKey returned hKey NULL for device {} \n",
                  component.display_name);
        return ParameterKey::absent;
    }
    return ParameterKey::open;
}

bool has_luid_index(const NetworkComponent& component, const char* search)
{
    if (component.luid_index_error != 0)
        KV_LOG_AS(search, error, "RegQueryValueEx failed for NetLuidIndex: {}\n", component.luid_index_error);
    return component.luid_index_error == 0;
}

/// At most four digits count, and a text without any means no VLAN.
uint16_t parse_vlan_id(std::string_view text)
{
    constexpr int highest_vlan_id = 4096;

    // min turns the npos of a blank text into its length, since substr throws for a start beyond
    // the end. " 12345" is cut to "1234" and gives 1234; "7x" gives 7, as from_chars stops at the
    // x.
    const std::string_view digits = text.substr(std::min(text.find_first_not_of(" \t"), text.size()), 4);
    // Stays 0 when from_chars finds no number, which then reads as no VLAN.
    int id = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), id);
    if (id >= 0 && id <= highest_vlan_id)
        return static_cast<uint16_t>(id);
    KV_LOG_AS("GetVlanId", warning, "VlanId is out of range {}, resetting", id);
    return 0;
}

} // namespace

std::optional<std::vector<platform::NetworkAdapter>>
get_adapters_addresses(const platform::NetworkInventory& network)
{
    using Outcome = platform::AdapterList::Outcome;
    constexpr size_t first_buffer_size = 15360;
    constexpr int most_calls = 3;

    // The list can grow between the call that asks for its size and the next.
    platform::AdapterList list = network.list_adapters(first_buffer_size);
    int overflows = 0;
    // The first call counts too, so at most two more follow: a third overflow makes the count 3
    // and ends the loop with the list still marked as overflowed, which is reported below as a
    // failure.
    while (list.outcome == Outcome::buffer_overflow && ++overflows < most_calls)
        list = network.list_adapters(list.needed_size);

    if (list.outcome == Outcome::ok)
        return std::move(list.adapters);
    if (list.outcome == Outcome::out_of_memory)
        KV_LOG(error, "Memory allocation failed for IP_ADAPTER_ADDRESSES struct\n");
    else
        KV_LOG(error, "GetAdaptersAddresses failed after {} overflows, error: {:#x}", overflows, list.error);
    return std::nullopt;
}

VlanInfo GetVlanId(const platform::NetworkInventory& network, uint32_t luid_index)
{
    const ComponentList list = network.list_components();
    // A failed listing is logged but does not end the call; when no component matches, the answer
    // is a default VlanInfo.
    if (list.outcome == ComponentList::Outcome::create_failed)
        KV_LOG(error, "NetConfig create failed ret={} err={}", list.result, list.last_error);
    if (list.outcome == ComponentList::Outcome::initialize_failed)
        KV_LOG(error, "NetConfig initialize failed ret={} err={}", list.result, list.last_error);

    for (const NetworkComponent& component : list.components) {
        if (is_known_to_have(component, NetworkComponent::hidden_flag) ||
            !may_have(component, NetworkComponent::virtual_flag | NetworkComponent::physical_flag))
            continue;
        const ParameterKey key = parameter_key_of(component, __func__);
        if (key == ParameterKey::failed)
            break;
        if (key == ParameterKey::absent)
            continue;

        // Only logged, because this component may not be the one sought; if it is, its text is
        // parsed as it stands.
        if (component.vlan_id_error != 0)
            KV_LOG(warning, "VlanID RegGetValue failed for \"{}\", error: {:#x}\n", component.display_name,
                   component.vlan_id_error);
        if (!has_luid_index(component, __func__))
            break;
        if (component.luid_index == luid_index)
            return {parse_vlan_id(component.vlan_id_text),
                    is_known_to_have(component, NetworkComponent::physical_flag)};
    }
    return {};
}

std::optional<PhysicalAdapter> GetPhysicalAdapterByMAC(const platform::NetworkInventory& network,
                                                       const platform::PhysicalAddress& mac)
{
    const ComponentList list = network.list_components();
    if (list.outcome != ComponentList::Outcome::ok) {
        KV_LOG(error, "NetConfig create and initialize failed ret={} err={}", list.result, list.last_error);
        return std::nullopt;
    }

    for (const NetworkComponent& component : list.components) {
        // A component with unreadable characteristics stays in the search, because the address
        // comparison below settles the matter.
        if (!may_have(component, NetworkComponent::physical_flag))
            continue;
        const ParameterKey key = parameter_key_of(component, __func__);
        if (key == ParameterKey::absent)
            continue;
        if (key == ParameterKey::failed || !has_luid_index(component, __func__))
            break;

        // The address is in the interface's row, which is read by a LUID made from the component's
        // index. A row that cannot be read is logged and the search goes on; an empty `mac`
        // matches nothing.
        const uint64_t luid = platform::ethernet_luid(component.luid_index);
        const platform::InterfaceRow row = network.read_interface(luid);
        if (row.error != 0)
            KV_LOG(error, "GetIfEntry2 failed for luid: {:#x} err={}", luid, row.error);
        else if (!mac.empty() && row.physical_address == mac)
            return PhysicalAdapter{luid, row.name};
    }
    KV_LOG(debug, "No physical device found, bypassing");
    return std::nullopt;
}

uint32_t AdapterQueryOid(const platform::NetworkInventory& network, const std::string& adapter_name,
                         std::string& serial_number)
{
    using Outcome = platform::SerialNumberReply::Outcome;

    const platform::SerialNumberReply reply = network.query_serial_number(adapter_name);
    if (reply.outcome == Outcome::open_failed)
        KV_LOG(error, "CreateFile for {} failed, error: {:#x}", reply.path, reply.error);
    if (reply.outcome == Outcome::query_failed)
        KV_LOG(error, "DeviceIoControl for {} failed, error: {:#x}\n", reply.path, reply.error);
    // On failure serial_number keeps what it held.
    if (reply.outcome != Outcome::ok)
        return reply.error;

    serial_number.assign(reply.bytes.begin(), std::find(reply.bytes.begin(), reply.bytes.end(), '\0'));
    // Trailing blanks go, so "AB12  " becomes "AB12". For blanks alone find_last_not_of gives
    // npos, and npos + 1 wraps to 0, so the whole text is erased.
    serial_number.erase(serial_number.find_last_not_of(" \t") + 1);
    return 0;
}

} // namespace kestrova
