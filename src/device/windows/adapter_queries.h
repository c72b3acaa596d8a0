// The questions that discovery puts to the host about its adapters. Each logs what went wrong.
#pragma once

#include "platform/network.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrova {

/// Nothing when the list cannot be read.
std::optional<std::vector<platform::NetworkAdapter>>
get_adapters_addresses(const platform::NetworkInventory& network);

struct VlanInfo {
    /// 0 for none.
    uint16_t vlan_id = 0;
    bool is_physical = false;
};

/// What the network configuration says of an adapter. One that it does not know counts as virtual.
VlanInfo GetVlanId(const platform::NetworkInventory& network, uint32_t luid_index);

struct PhysicalAdapter {
    uint64_t luid = 0;
    /// As in NetworkAdapter::name.
    std::string name;
};

/// The physical adapter behind a virtual one, which has the same address.
std::optional<PhysicalAdapter> GetPhysicalAdapterByMAC(const platform::NetworkInventory& network,
                                                       const platform::PhysicalAddress& mac);

/// Reads an adapter's serial number, without its padding. Returns 0 or the host's error code.
uint32_t AdapterQueryOid(const platform::NetworkInventory& network, const std::string& adapter_name,
                         std::string& serial_number);

} // namespace kestrova
