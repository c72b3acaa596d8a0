// The host's network inventory: adapters and their addresses, what lies behind them, routes and neighbours.
// It reports facts and the host's own error codes; what to make of them is the caller's business.
#pragma once

#include <kestrova/host.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrova::platform {

using MacAddress = std::array<uint8_t, 6>;

/// A link-layer address as the host has it: six bytes on Ethernet, and none on the Windows loopback adapter.
using PhysicalAddress = std::vector<uint8_t>;

/// The first six bytes, padded with zeros.
MacAddress to_mac(const PhysicalAddress& address);

/// An interface's LUID holds its index in bits 24 to 47 and its IANA interface type above them.
constexpr uint32_t luid_index(uint64_t luid)
{
    return static_cast<uint32_t>(luid >> 24) & 0xFFFFFF;
}

constexpr uint64_t ethernet_luid(uint32_t index)
{
    constexpr uint64_t ethernet_csmacd = 6;
    return ethernet_csmacd << 48 | uint64_t{index & 0xFFFFFF} << 24;
}

struct NetworkAdapter {
    /// On Linux, luid_index() of it is the interface index.
    uint64_t luid = 0;
    /// A GUID in braces on Windows, the interface name on Linux.
    std::string name;
    std::string friendly_name;
    PhysicalAddress physical_address;
    uint32_t mtu = 0;
    bool is_up = false;
    bool is_loopback = false;
    /// Bits per second.
    uint64_t transmit_link_speed = 0;
    uint64_t receive_link_speed = 0;
    /// Its unicast IPv4 addresses.
    std::vector<in_addr> addresses;
};

struct AdapterList {
    enum class Outcome { ok, out_of_memory, buffer_overflow, failed };

    Outcome outcome = Outcome::ok;
    uint32_t error = 0;
    /// After an overflow, the buffer size that would have done.
    size_t needed_size = 0;
    std::vector<NetworkAdapter> adapters;
};

/// One adapter as the host's network configuration knows it.
struct NetworkComponent {
    static constexpr uint32_t virtual_flag = 0x1;
    static constexpr uint32_t physical_flag = 0x4;
    static constexpr uint32_t hidden_flag = 0x8;

    /// Empty when they cannot be read.
    std::optional<uint32_t> characteristics;
    std::string display_name;
    /// The values below come from the component's parameter key.
    uint32_t open_key_error = 0;
    bool has_key = true;
    /// Empty, with no error, when the component has no VLAN id.
    std::string vlan_id_text;
    uint32_t vlan_id_error = 0;
    uint32_t luid_index = 0;
    uint32_t luid_index_error = 0;
};

struct ComponentList {
    enum class Outcome { ok, create_failed, initialize_failed };

    Outcome outcome = Outcome::ok;
    /// What the failed step returned, and the thread's last error after it.
    uint32_t result = 0;
    uint32_t last_error = 0;
    std::vector<NetworkComponent> components;
};

struct InterfaceRow {
    uint32_t error = 0;
    /// As in NetworkAdapter::name.
    std::string name;
    PhysicalAddress physical_address;
};

struct SerialNumberReply {
    enum class Outcome { ok, open_failed, query_failed };

    Outcome outcome = Outcome::ok;
    uint32_t error = 0;
    /// The device file that was asked.
    std::string path;
    /// Text, perhaps padded with blanks, and without a terminator when it fills the buffer.
    std::array<char, 64> bytes{};
};

struct Route {
    uint32_t error = 0;
    /// 0 for a destination on the link.
    in_addr next_hop{};
};

struct Neighbour {
    uint32_t error = 0;
    PhysicalAddress physical_address;
};

/// Every operation may be called from any thread.
class NetworkInventory {
public:
    virtual ~NetworkInventory() = default;

    /// One attempt to list the adapters. Only Windows needs a buffer, and so only there can it overflow.
    virtual AdapterList list_adapters(size_t buffer_size) const = 0;

    virtual ComponentList list_components() const = 0;
    virtual InterfaceRow read_interface(uint64_t luid) const = 0;
    virtual SerialNumberReply query_serial_number(const std::string& adapter_name) const = 0;

    /// The best route to `destination` that leaves through this interface.
    virtual Route find_route(uint64_t luid, in_addr source, in_addr destination) const = 0;

    /// Asks the link when the host does not know the neighbour yet, and waits a few seconds at most. The
    /// answer for a multicast group may be empty: that address follows from the group's own.
    virtual Neighbour resolve_neighbour(uint64_t luid, in_addr address) const = 0;

    /// The host's own words for one of its error codes.
    virtual std::string error_text(uint32_t error) const = 0;
};

const NetworkInventory& host_network();

} // namespace kestrova::platform
