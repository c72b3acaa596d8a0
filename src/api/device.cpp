// One device: finding it, its capabilities and its protection domain.

#include "api/device_verifier.h"
#include "api/export_frame.h"
#include "core/log.h"
#include "core/socket_address.h"
#include "device/device_collection.h"

#include <kestrova/device.h>

using namespace kestrova;

namespace {

constexpr uint64_t versioned_capabilities = KVX_CAP_PTP_CLOCK | KVX_DEV_CAP_STREAM_RTP_SEQN_PLACEMENT_ORDER |
                                            KVX_DEV_CAP_STREAM_RTP_EXT_SEQN_PLACEMENT_ORDER |
                                            KVX_DEV_CAP_RTP_DYNAMIC_HDS;
constexpr uint64_t legacy_capabilities =
    versioned_capabilities | KVX_DEV_CAP_EX_STREAM_ECPRI_SYMBOL_PRB_PLACEMENT_ORDER;

kvx_status_t kvx_device_get_caps_verify(in_addr ip, uint64_t caps_mask, const kvx_device_caps* caps,
                                        std::shared_ptr<Device>& device)
{
    device = find_collected_device(ip, __func__);
    if (!device)
        return KVX_ERR_PARAM_1;
    if ((caps_mask & ~legacy_capabilities) != 0) {
        KV_LOG(error, "caps_mask is invalid");
        return KVX_ERR_PARAM_2;
    }
    if (!caps) {
        KV_LOG(error, "caps is null");
        return KVX_ERR_PARAM_3;
    }
    return KVX_OK;
}

bool is_valid_enquiry(uint64_t enquiry, const char* export_name)
{
    if (enquiry == 0)
        KV_LOG_AS(export_name, error, "No capability enquiries have been filed.");
    else if (enquiry > versioned_capabilities)
        KV_LOG_AS(export_name, error, "Enquiries shall be only about existing capabilites.");
    else
        return true;
    return false;
}

kvx_status_t query_capabilities(Device& device, uint64_t requested, kvx_device_caps& caps)
{
    caps.mask = 0;
    return device.query_supported_capabilities(caps, requested);
}

} // namespace

kvx_status_t kvx_device_get_caps(in_addr ip, uint64_t caps_mask, kvx_device_caps* caps)
{
    return run_export(Gates::signal_and_state, Ladder::minimal, [&](const char* name) {
        std::shared_ptr<Device> device;
        if (const kvx_status_t status = kvx_device_get_caps_verify(ip, caps_mask, caps, device))
            return bad_argument(status, name);
        return query_capabilities(*device, caps_mask, *caps);
    });
}

kvx_status_t kvx_varn_set_pd(in_addr ip, void* pd)
{
    return run_export(Gates::signal_and_state, Ladder::minimal, [&](const char* name) {
        if (!pd) {
            KV_LOG_AS(name, error, "pd is null");
            return KVX_ERR_PARAM_2;
        }
        const auto device = find_collected_device(ip, name);
        if (!device)
            return KVX_ERR_PARAM_1;
        if (!device->adapter()) {
            KV_LOG_AS(name, error, "Couldn't create QLAM adapter for device with ip {}", device->ip());
            return KVX_ERR_PARAM_1;
        }
        const kvx_status_t status = device->adopt_protection_domain(pd);
        if (status != KVX_OK)
            KV_LOG_AS(name, error, "Failed set pd with status: {}", status);
        return status;
    });
}

kvx_status_t kvn_retrieve_device_iface_v1(kvn_device_iface* device_iface, const sockaddr_in* ip_addr)
{
    return run_export(Gates::state, Ladder::minimal, [&](const char* name) {
        if (is_missing(device_iface, "(void*)device_iface"))
            return KVX_ERR_PARAM_1;
        if (!ip_addr_verify(ip_addr))
            return KVX_ERR_PARAM_2;
        if (!find_device_by_ip(ip_addr->sin_addr)) {
            KV_LOG_AS(name, error, "No attached device with IP {} was found",
                      ip_to_string(ip_addr->sin_addr));
            return KVX_ERR_PARAM_2;
        }
        device_iface->ip_addr = ip_addr->sin_addr;
        return KVX_OK;
    });
}

kvx_status_t kvn_enquire_device_capabilities_v1(const kvn_device_iface* device_iface,
                                                kvn_device_capabilities* caps)
{
    return run_export(Gates::state, Ladder::minimal, [&](const char* name) {
        if (!device_iface_verify(device_iface))
            return KVX_ERR_PARAM_1;
        if (is_missing(caps, "(void*)caps") ||
            (verification_enabled() && !is_valid_enquiry(caps->mask, name)))
            return KVX_ERR_PARAM_2;
        const auto device = find_device_by_ip(device_iface->ip_addr);
        return device ? query_capabilities(*device, caps->mask, *caps) : KVX_ERR_PARAM_1;
    });
}
