#include "control_plane/dcmd/device.h"

#include "control_plane/allocation.h"
#include "control_plane/dcmd/error.h"
#include "control_plane/trace.h"

#include <charconv>
#include <cstdio>

namespace dcmd {
namespace {

std::string to_hex(uint64_t value)
{
    char digits[16];
    return {digits, std::to_chars(std::begin(digits), std::end(digits), value, 16).ptr};
}

/// `version` holds three 16-bit numbers in its low 48 bits.
void trace_version(const char* of, uint64_t version)
{
    QLAM_TRACE("%s version %d.%d.%d", of, static_cast<uint16_t>(version >> 32),
               static_cast<uint16_t>(version >> 16), static_cast<uint16_t>(version));
}

device_list find_usable_devices(std::span<const nibx_device_entry> entries)
{
    device_list devices;
    for (const nibx_device_entry& entry : entries) {
        auto candidate = std::make_unique<device>(entry);
        if (candidate->open())
            devices.push_back(std::move(candidate));
    }
    return devices;
}

} // namespace

device::device(const nibx_device_entry& entry)
{
    // A device that cannot be queried cannot be opened either, and is dropped then.
    nibx_query_device(&entry, &record_);
    record_.name[sizeof record_.name - 1] = '\0';
    record_.hardware_id[sizeof record_.hardware_id - 1] = '\0';

    id_ = to_hex(record_.device_id);
    parse_hardware_id();
    trace_record();
}

std::unique_ptr<ctx> device::open()
{
    return make_or_null<ctx>(record_);
}

void device::parse_hardware_id()
{
    unsigned vendor = 0;
    unsigned model = 0;
    const int fields = std::sscanf(record_.hardware_id, "PCI\\VEN_%x&DEV_%x&", &vendor, &model);
    if (fields != 2 || vendor == 0 || model == 0) {
        QLAM_ERROR("%s %x %x %d", record_.hardware_id, vendor, model, fields);
        return;
    }
    vendor_id_ = vendor;
    device_id_ = model;
}

void device::trace_record() const
{
    trace_version("Provider", record_.provider_version >> 16);
    trace_version("Driver", record_.driver_version >> 16);
    trace_version("FW", record_.firmware_version);
    QLAM_TRACE("FT rules 0x%x NUMA 0x%x link %lld bps state %d", record_.flow_table_rules, record_.numa_node,
               static_cast<long long>(record_.link_speed), record_.state);
}

const device_list* provider::get_device_list()
{
    if (!devices_) {
        int count = 0;
        nibx_device_entry* entries = nullptr;
        if (nibx_get_device_list(&count, &entries) != 0)
            return nullptr;
        qlam::try_allocating([&] { devices_ = find_usable_devices({entries, static_cast<size_t>(count)}); });
        nibx_free_device_list(entries);
    }
    return devices_ ? &*devices_ : nullptr;
}

} // namespace dcmd
