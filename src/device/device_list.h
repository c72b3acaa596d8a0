// The list of devices that an application is handed.
#pragma once

#include "device/device_collection.h"

#include <kestrova/device.h>

#include <memory>
#include <span>
#include <vector>

/// The head of one block of memory. The entries follow it, and point into its records.
struct kvn_device_list {
    std::vector<kestrova::SupportedDeviceInfo> records;
};

namespace kestrova {

struct DeviceListReleaser {
    void operator()(const kvn_device_list* list) const;
};

using DeviceList = std::unique_ptr<kvn_device_list, DeviceListReleaser>;

/// Null when there is no memory. An empty list has room for one entry, so that there is a first to point at.
DeviceList make_supported_devices_array(const DeviceCollection& collection);

std::span<const kvx_supported_device> entries_of(const kvn_device_list& list);
const kvn_device_list* list_of(const kvx_supported_device* first_entry);

} // namespace kestrova
