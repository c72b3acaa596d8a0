/*
 * Builds the device list as one block, a head that owns the records followed by entries that point
 * into them, so either is found from the other by stepping over one head.
 */
#include "device/device_list.h"

#include "control_plane/allocation.h"

#include <algorithm>
#include <cstdlib>

namespace kestrova {
namespace {

// The entries start right behind the head, so its size must keep them aligned.
static_assert(sizeof(kvn_device_list) % alignof(kvx_supported_device) == 0);

kvx_supported_device entry_for(const SupportedDeviceInfo& record)
{
    return {.interface_name = record.interface_name.c_str(),
            .ip_addresses = record.ip_addresses.data(),
            .ip_address_count = record.ip_addresses.size(),
            .mac_address = record.mac.data(),
            .device_id = record.device_id,
            .serial_number = record.serial_number.c_str()};
}

} // namespace

void DeviceListReleaser::operator()(const kvn_device_list* list) const
{
    // The head was constructed inside calloc memory, so its destructor is called by hand before
    // free.
    std::destroy_at(list);
    std::free(const_cast<kvn_device_list*>(list));
}

DeviceList make_supported_devices_array(const DeviceCollection& collection)
{
    std::vector<SupportedDeviceInfo> records;
    if (!qlam::try_allocating([&] { records = collection.get_supported_devices(); }))
        return nullptr;
    void* const block = std::calloc(1, sizeof(kvn_device_list) + sizeof(kvx_supported_device) *
                                                                     std::max<size_t>(records.size(), 1));
    if (!block)
        return nullptr;

    DeviceList list{std::construct_at(static_cast<kvn_device_list*>(block))};
    // The entries will point into these records, so the vector must not change afterwards.
    list->records = std::move(records);
    std::transform(list->records.begin(), list->records.end(),
                   reinterpret_cast<kvx_supported_device*>(list.get() + 1), entry_for);
    return list;
}

std::span<const kvx_supported_device> entries_of(const kvn_device_list& list)
{
    return {reinterpret_cast<const kvx_supported_device*>(&list + 1), list.records.size()};
}

// Works for the first entry only; from any other, one step back does not reach the head.
const kvn_device_list* list_of(const kvx_supported_device* first_entry)
{
    return reinterpret_cast<const kvn_device_list*>(first_entry) - 1;
}

} // namespace kestrova
