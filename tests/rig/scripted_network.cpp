/*
 * Answers the library's questions about the network from plain containers that a test fills in.
 * add_adapter() writes to two lists, `adapters` and `configuration`, and the same index ties the
 * two entries together. Lookups that find no entry fall back to a default, except
 * read_interface(), which reports an error. The only state that queries change is the record of
 * buffer sizes, which also counts the calls of list_adapters().
 */
#include "rig/scripted_network.h"

#include "core/socket_address.h"

namespace kestrova::test {
namespace {

template <typename Value>
Value value_or(const std::map<std::string, Value>& values, const std::string& key,
               const Value& otherwise = {})
{
    // find() is used because operator[] would insert the missing key and cannot be called on a
    // const map.
    const auto found = values.find(key);
    return found == values.end() ? otherwise : found->second;
}

} // namespace

in_addr ipv4(const std::string& text)
{
    return parse_ipv4(text).value();
}

sockaddr_in socket_address(const std::string& ip, uint16_t port)
{
    return make_socket_address(ipv4(ip), port);
}

platform::NetworkAdapter& ScriptedNetwork::add_adapter(uint32_t index, const std::string& name,
                                                       const platform::MacAddress& mac,
                                                       const std::vector<std::string>& addresses,
                                                       uint16_t vlan_id)
{
    using Component = platform::NetworkComponent;

    // The VLAN id decides both the flag and the text: 100 gives a virtual component with "100",
    // and 0 a physical one with no text.
    configuration.components.push_back(
        {.characteristics = vlan_id != 0 ? Component::virtual_flag : Component::physical_flag,
         .display_name = name,
         .vlan_id_text = vlan_id != 0 ? std::to_string(vlan_id) : "",
         .luid_index = index});
    adapters.push_back({.luid = platform::ethernet_luid(index),
                        .name = "{" + name + "}",
                        .friendly_name = name,
                        .physical_address = {mac.begin(), mac.end()},
                        .mtu = 1500,
                        .is_up = true});
    for (const std::string& address : addresses)
        adapters.back().addresses.push_back(ipv4(address));
    // The reference lasts only until `adapters` grows again, so a caller should finish its changes
    // before adding another adapter.
    return adapters.back();
}

platform::AdapterList ScriptedNetwork::list_adapters(size_t buffer_size) const
{
    // The count has to be read before the push, as it is the index of this call. With two entries
    // in first_answers, calls 0 and 1 get those and call 2 gets `adapters`.
    const size_t call = buffer_sizes_.size();
    buffer_sizes_.push_back(buffer_size);
    return call < first_answers.size() ? first_answers[call] : platform::AdapterList{.adapters = adapters};
}

platform::InterfaceRow ScriptedNetwork::read_interface(uint64_t luid) const
{
    constexpr uint32_t not_found = 2;
    for (const platform::NetworkAdapter& adapter : adapters) {
        if (adapter.luid == luid)
            return {.name = adapter.name, .physical_address = adapter.physical_address};
    }
    return {.error = not_found};
}

platform::SerialNumberReply ScriptedNetwork::query_serial_number(const std::string& adapter_name) const
{
    return value_or(serial_numbers, adapter_name);
}

platform::Route ScriptedNetwork::find_route(uint64_t /*luid*/, in_addr /*source*/, in_addr destination) const
{
    // Only the destination selects the route; the interface and source are ignored.
    return value_or(routes, ip_to_string(destination));
}

platform::Neighbour ScriptedNetwork::resolve_neighbour(uint64_t /*luid*/, in_addr address) const
{
    return value_or(neighbours, ip_to_string(address),
                    {.physical_address = {default_neighbour_mac.begin(), default_neighbour_mac.end()}});
}

} // namespace kestrova::test
