// The devices that were found at start-up, by their IPv4 addresses.
#pragma once

#include "device/device.h"

#include <kestrova/device.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kestrova {

/// One adapter port with all of its addresses.
struct SupportedDeviceInfo {
    std::string interface_name;
    std::vector<kvx_ip_address> ip_addresses;
    MacAddress mac{};
    uint32_t device_id = 0;
    std::string serial_number;
};

class DeviceCollection {
public:
    DeviceCollection() = default;
    ~DeviceCollection();

    /// The device with exactly this dotted text, or null.
    std::shared_ptr<Device> get_device(const std::string& ip) const;

    /// The device at this place in memory, or null: a pointer that the application has kept may be stale.
    std::shared_ptr<Device> get_device_at(const void* pointer) const;

    /// False when the address is known already.
    bool add_device(std::shared_ptr<Device> device);

    /// The ports in the order in which they were found.
    std::vector<SupportedDeviceInfo> get_supported_devices() const;

private:
    std::shared_ptr<Device> find(const std::string& ip) const;

    mutable std::mutex mutex_;
    /// A host has a handful.
    std::vector<std::shared_ptr<Device>> devices_;
};

/// The process-wide collection. It exists from start-up to clean-up and is null otherwise.
std::shared_ptr<DeviceCollection> device_collection();
void set_device_collection(std::shared_ptr<DeviceCollection> collection);

/// Look-ups in the process-wide collection. Null when no device has the address, or there is no collection.
std::shared_ptr<Device> find_device_by_ip(const std::string& ip);
std::shared_ptr<Device> find_device_by_ip(const in_addr& address);

} // namespace kestrova
