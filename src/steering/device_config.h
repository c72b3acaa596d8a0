// A device configuration is a parser layout and the steering layout that matches on its fields.
#pragma once

#include "device/device.h"

#include <kestrova/status.h>

#include <cstdint>
#include <memory>

namespace kestrova {

// `flags` are KVX_DEV_CONFIG_* bits. None at all is a valid configuration, which has no resources.

kvx_status_t validate_device_config(uint64_t flags);

/// When only the steering layout fails, the parser layout stays until clean-up.
kvx_status_t initialize_device_resources(const std::shared_ptr<Device>& device, uint64_t flags);

/// KVX_ERR_BUSY while flows are attached.
kvx_status_t destroy_device_resources(const std::shared_ptr<Device>& device, uint64_t flags);

bool is_configured_for_dynamic_hds(const Device& device);

} // namespace kestrova
