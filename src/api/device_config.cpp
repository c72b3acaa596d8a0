// Applying a device configuration and reverting it, in both families.
#include "steering/device_config.h"

#include "api/device_verifier.h"
#include "api/export_frame.h"
#include "core/log.h"
#include "device/device_collection.h"

#include <kestrova/device.h>

using namespace kestrova;

namespace {

using Change = kvx_status_t (*)(const std::shared_ptr<Device>&, uint64_t flags);

/// `verb` names the change in the line that reports its failure.
kvx_status_t configure(Change change, const char* verb, const std::shared_ptr<Device>& device, uint64_t flags,
                       const char* export_name)
{
    const kvx_status_t status = change(device, flags);
    if (status != KVX_OK)
        KV_LOG_AS(export_name, error, "Failed to {} Flex parser configuration", verb);
    return status;
}

kvx_status_t kvx_set_device_config_verify(const kvx_device_config* device_config,
                                          std::shared_ptr<Device>& device)
{
    if (!device_config) {
        KV_LOG(error, "device_config is null");
        return KVX_ERR_PARAM_1;
    }
    device = find_collected_device(device_config->ip_addr, __func__);
    if (!device)
        return KVX_ERR_DEVICE_NOT_FOUND;
    return validate_device_config(device_config->flags) == KVX_OK ? KVX_OK : KVX_ERR_PARAM_1;
}

kvx_status_t kvn_apply_device_config_verify(const kvn_device_iface* device_iface,
                                            const kvn_device_config* config)
{
    if (!device_iface_verify(device_iface))
        return KVX_ERR_PARAM_1;
    if (is_missing(config, "(void*)config"))
        return KVX_ERR_PARAM_2;
    if (!verification_enabled())
        return KVX_OK;
    if (config->flags == 0) {
        KV_LOG(error, "No configuration attributes have been set.");
        return KVX_ERR_PARAM_2;
    }
    return validate_device_config(config->flags);
}

kvx_status_t configure_legacy(Change change, const char* verb, const kvx_device_config* device_config,
                              const char* export_name)
{
    std::shared_ptr<Device> device;
    if (const kvx_status_t status = kvx_set_device_config_verify(device_config, device))
        return bad_argument(status, export_name);
    return configure(change, verb, device, device_config->flags, export_name);
}

kvx_status_t configure_versioned(Change change, const char* verb, const kvn_device_iface* device_iface,
                                 const kvn_device_config* config, const char* export_name)
{
    if (const kvx_status_t status = kvn_apply_device_config_verify(device_iface, config))
        return status;
    const auto device = find_device_by_ip(device_iface->ip_addr);
    return device ? configure(change, verb, device, config->flags, export_name) : KVX_ERR_PARAM_1;
}

} // namespace

kvx_status_t kvx_set_device_config(const kvx_device_config* device_config)
{
    return run_export(Gates::state, Ladder::minimal, [&](const char* name) {
        return configure_legacy(initialize_device_resources, "initialize", device_config, name);
    });
}

kvx_status_t kvx_unset_device_config(const kvx_device_config* device_config)
{
    return run_export(Gates::state, Ladder::minimal, [&](const char* name) {
        return configure_legacy(destroy_device_resources, "destroy", device_config, name);
    });
}

kvx_status_t kvn_apply_device_config_v1(const kvn_device_iface* device_iface, const kvn_device_config* config)
{
    return run_export(Gates::state, Ladder::minimal, [&](const char* name) {
        return configure_versioned(initialize_device_resources, "apply", device_iface, config, name);
    });
}

kvx_status_t kvn_revert_device_config_v1(const kvn_device_iface* device_iface,
                                         const kvn_device_config* config)
{
    return run_export(Gates::state, Ladder::minimal, [&](const char* name) {
        return configure_versioned(destroy_device_resources, "revert", device_iface, config, name);
    });
}
