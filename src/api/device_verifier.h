// The checks of the arguments that name a device. With verification off they only keep null pointers out.
#pragma once

#include <kestrova/device.h>

#include <memory>

namespace kestrova {

class Device;

/// The descriptor is there, and its address is not 0.
bool device_iface_verify(const kvn_device_iface* device_iface);

/// An IPv4 socket address other than 0.
bool ip_addr_verify(const sockaddr_in* ip_addr);

/// The device with this address, or null after an error line under `log_name`.
std::shared_ptr<Device> find_collected_device(in_addr address, const char* log_name);

} // namespace kestrova
