// The library's status for a result of the control plane.
#pragma once

#include "control_plane/status.h"

#include <kestrova/status.h>

namespace kestrova {

constexpr kvx_status_t qlam_status_to_kvx_status(qlam::status status)
{
    // The control plane keeps this number free for a missing provider, and never returns it.
    constexpr auto no_provider = static_cast<qlam::status>(-2);

    if (status == qlam::status::ok)
        return KVX_OK;
    if (status == qlam::status::umem_failed || status == qlam::status::invalid_param)
        return KVX_ERR_INVALID_ARGUMENT;
    if (status == qlam::status::no_device || status == no_provider)
        return KVX_ERR_DEVICE_NOT_FOUND;
    return KVX_ERR_INTERNAL;
}

} // namespace kestrova
