// A network inventory that says what a test tells it to.
#pragma once

#include "platform/network.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kestrova::test {

in_addr ipv4(const std::string& text);
sockaddr_in socket_address(const std::string& ip, uint16_t port = 0);

/// Change it only while the library is not looking.
class ScriptedNetwork final : public platform::NetworkInventory {
public:
    /// What a neighbour resolves to unless `neighbours` names it.
    static constexpr platform::MacAddress default_neighbour_mac{0x02, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};

    /// Adds an adapter that is up, and its component. With a VLAN id it is a virtual one.
    platform::NetworkAdapter& add_adapter(uint32_t index, const std::string& name,
                                          const platform::MacAddress& mac,
                                          const std::vector<std::string>& addresses, uint16_t vlan_id = 0);

    std::vector<platform::NetworkAdapter> adapters;
    /// The first calls of list_adapters get these answers; the calls after them get `adapters`.
    std::vector<platform::AdapterList> first_answers;
    platform::ComponentList configuration;

    /// By the adapter's name. One that is not named has an empty serial number.
    std::map<std::string, platform::SerialNumberReply> serial_numbers;
    /// By dotted address. A destination that is not named is on the link.
    std::map<std::string, platform::Route> routes;
    std::map<std::string, platform::Neighbour> neighbours;

    /// The buffer size of each call of list_adapters so far.
    const std::vector<size_t>& buffer_sizes() const { return buffer_sizes_; }

    platform::AdapterList list_adapters(size_t buffer_size) const override;
    platform::ComponentList list_components() const override { return configuration; }
    platform::InterfaceRow read_interface(uint64_t luid) const override;
    platform::SerialNumberReply query_serial_number(const std::string& adapter_name) const override;
    platform::Route find_route(uint64_t luid, in_addr source, in_addr destination) const override;
    platform::Neighbour resolve_neighbour(uint64_t luid, in_addr address) const override;
    std::string error_text(uint32_t error) const override { return "error " + std::to_string(error); }

private:
    mutable std::vector<size_t> buffer_sizes_;
};

} // namespace kestrova::test
