// Small services that start-up and the rings ask of the devices and the host.
#pragma once

#include "device/device.h"

#include <cstdint>
#include <string>

namespace kestrova {

/// Asks for the right to use large pages. Without it the allocators fall back, so a failure is only logged.
void enable_lock_memory_privilege();

/// Opens a device for a transmit ring; `address` is for the message when that fails.
kvx_status_t os_device_open(Device& device, const sockaddr_in& address);

/// The VLAN id of a local address. 0 when it has none and, with a warning, when no device has the address.
uint16_t get_vlan_by_ip(const std::string& ip);

/// Bytes; 64 when the host does not tell.
uint32_t get_cacheline_size();

} // namespace kestrova
