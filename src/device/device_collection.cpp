/*
 * Keeps the devices in a vector behind a mutex and finds them by linear search, by dotted text or
 * by pointer. The collection itself sits in a process-wide slot. The free look-up functions first
 * load a shared pointer from it, so a collection that is replaced in mid-search lives until the
 * search is over.
 */
#include "device/device_collection.h"

#include "core/log.h"
#include "core/socket_address.h"
#include "util/process_wide.h"
#include "util/shared_slot.h"

#include <algorithm>

namespace kestrova {
namespace {

kvx_ip_address ip_entry(const std::string& ip)
{
    kvx_ip_address entry{.family = AF_INET, .address{.bytes{}}};
    inet_pton(AF_INET, ip.c_str(), entry.address.bytes);
    return entry;
}

} // namespace

DeviceCollection::~DeviceCollection()
{
    KV_LOG(debug, "~DeviceCollection()");
    // A device can outlive the collection through other shared pointers, so its user memory is
    // deregistered here explicitly. A failure is logged and the loop goes on to the next device.
    for (const auto& device : devices_) {
        if (device->dereg_all_user_mem() != KVX_OK)
            KV_LOG(error, "Not all memory was successfully unregistered for {}", device->ip());
    }
}

// Takes no lock, as get_device() and add_device() call it with the mutex held and a second lock
// would deadlock.
std::shared_ptr<Device> DeviceCollection::find(const std::string& ip) const
{
    const auto found = std::find_if(devices_.begin(), devices_.end(),
                                    [&](const auto& device) { return device->ip() == ip; });
    return found == devices_.end() ? nullptr : *found;
}

std::shared_ptr<Device> DeviceCollection::get_device(const std::string& ip) const
{
    const std::lock_guard guard{mutex_};
    return find(ip);
}

std::shared_ptr<Device> DeviceCollection::get_device_at(const void* pointer) const
{
    const std::lock_guard guard{mutex_};
    // The pointer is compared and never read through, which is why it may be stale.
    const auto found = std::find_if(devices_.begin(), devices_.end(),
                                    [&](const auto& device) { return device.get() == pointer; });
    return found == devices_.end() ? nullptr : *found;
}

bool DeviceCollection::add_device(std::shared_ptr<Device> device)
{
    const std::lock_guard guard{mutex_};
    // The check and the insertion share one lock, so two threads can't both add the same address.
    if (find(device->ip())) {
        KV_LOG(warning, "Failed adding device with ip {}", device->ip());
        return false;
    }
    devices_.push_back(std::move(device));
    return true;
}

std::vector<SupportedDeviceInfo> DeviceCollection::get_supported_devices() const
{
    const std::lock_guard guard{mutex_};
    std::vector<SupportedDeviceInfo> ports;
    for (const auto& device : devices_) {
        const PortDescription& port = device->port();
        // A VLAN shares the MAC address of the adapter beneath it, and is a port of its own.
        auto known = std::find_if(ports.begin(), ports.end(), [&](const SupportedDeviceInfo& each) {
            return each.mac == port.mac && each.interface_name == port.friendly_name;
        });
        if (known == ports.end()) {
            // Inserting may move the vector's storage, so `known` is taken afresh from the result.
            // A port with two addresses gives one element with two ip_addresses, and its other
            // fields come from the device that was added first.
            known = ports.insert(known, {.interface_name = port.friendly_name,
                                         .mac = port.mac,
                                         .device_id = port.device_id,
                                         .serial_number = port.serial_number});
        }
        known->ip_addresses.push_back(ip_entry(device->ip()));
    }
    return ports;
}

std::shared_ptr<DeviceCollection> device_collection()
{
    return process_wide<SharedSlot<DeviceCollection>>().load();
}

void set_device_collection(std::shared_ptr<DeviceCollection> collection)
{
    process_wide<SharedSlot<DeviceCollection>>().exchange(std::move(collection));
}

std::shared_ptr<Device> find_device_by_ip(const std::string& ip)
{
    const auto collection = device_collection();
    return collection ? collection->get_device(ip) : nullptr;
}

std::shared_ptr<Device> find_device_by_ip(const in_addr& address)
{
    // The look-up compares text, so this finds a device only if its ip() is spelt exactly as
    // ip_to_string() writes the address.
    return find_device_by_ip(ip_to_string(address));
}

} // namespace kestrova
