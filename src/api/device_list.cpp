// The list of devices, and what the versioned family reads from it.

#include "device/device_list.h"
#include "api/export_frame.h"
#include "core/log.h"

#include <kestrova/device.h>

using namespace kestrova;

namespace {

/// The legacy list calls tell of a null pointer with verification off, too.
bool is_missing_or_logged(const void* pointer, const char* expression, const char* parameter,
                          const char* export_name)
{
    if (!pointer && !verification_enabled())
        KV_LOG_AS(export_name, error, "{} is null", parameter);
    return is_missing(pointer, expression);
}

/// A list owns all that it points to, so only verification minds a library that is not started.
bool is_readable(const void* pointer, const char* expression)
{
    return (!verification_enabled() || library_ready()) && !is_missing(pointer, expression);
}

template <typename Element>
const Element* element_at(std::span<const Element> elements, size_t index, const char* export_name)
{
    if (index < elements.size())
        return &elements[index];
    KV_LOG_AS(export_name, error, "Index out of range.");
    return nullptr;
}

} // namespace

kvx_status_t kvx_get_supported_devices_list(const kvx_supported_device** supported_devices,
                                            size_t* num_devices)
{
    return run_export(Gates::signal_and_state, Ladder::minimal, [&](const char* name) {
        if (is_missing_or_logged(supported_devices, "(void*)supported_devices", "supported_devices", name))
            return bad_argument(KVX_ERR_PARAM_1, name);
        if (is_missing_or_logged(num_devices, "(void*)num_devices", "num_devices", name))
            return bad_argument(KVX_ERR_PARAM_2, name);

        DeviceList list = make_supported_devices_array(*device_collection());
        if (!list) {
            KV_LOG_AS(name, error, "Failed to query array of supported devices");
            return KVX_ERR_DEVICE_NOT_FOUND;
        }
        const auto entries = entries_of(*list.release());
        *supported_devices = entries.data();
        *num_devices = entries.size();
        return KVX_OK;
    });
}

kvx_status_t kvx_free_supported_devices_list(const kvx_supported_device* supported_devices)
{
    return run_export(Gates::state, Ladder::minimal, [&](const char* name) {
        if (is_missing_or_logged(supported_devices, "(void*)supported_devices", "supported_devices", name))
            return bad_argument(KVX_ERR_PARAM_1, name);
        DeviceListReleaser{}(list_of(supported_devices));
        return KVX_OK;
    });
}

size_t kvn_get_device_list_v1(kvn_device_list** list)
{
    DeviceList made;
    if (library_ready() && !is_missing(list, "list"))
        made = make_supported_devices_array(*device_collection());
    if (made && made->records.empty())
        made.reset();
    if (!made)
        KV_LOG(error, "Failed to query array of supported devices.");

    const size_t count = made ? made->records.size() : 0;
    if (list)
        *list = made.release();
    return count;
}

void kvn_free_device_list_v1(kvn_device_list* list)
{
    if (list)
        DeviceListReleaser{}(list);
    else
        KV_LOG(error, "Erroneous attempt to delete NULL array of devices.");
}

size_t kvn_get_device_count_v1(const kvn_device_list* list)
{
    return is_readable(list, "list") ? list->records.size() : 0;
}

const kvn_device* kvn_get_device_v1(const kvn_device_list* list, size_t index)
{
    return is_readable(list, "list") ? element_at(entries_of(*list), index, __func__) : nullptr;
}

const char* kvn_get_device_interface_name_v1(const kvn_device* device)
{
    return is_readable(device, "device") ? device->interface_name : nullptr;
}

size_t kvn_get_device_ip_count_v1(const kvn_device* device)
{
    return is_readable(device, "device") ? device->ip_address_count : 0;
}

const kvx_ip_address* kvn_get_device_ip_address_v1(const kvn_device* device, size_t index)
{
    if (!is_readable(device, "device"))
        return nullptr;
    return element_at(std::span{device->ip_addresses, device->ip_address_count}, index, __func__);
}

const uint8_t* kvn_get_device_mac_address_v1(const kvn_device* device)
{
    return is_readable(device, "device") ? device->mac_address : nullptr;
}

uint32_t kvn_get_device_id_v1(const kvn_device* device)
{
    return is_readable(device, "device") ? device->device_id : UINT32_MAX;
}

const char* kvn_get_device_serial_number_v1(const kvn_device* device)
{
    return is_readable(device, "device") ? device->serial_number : nullptr;
}
