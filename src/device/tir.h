// The way from a flow rule into a ring's receive queue, for the device's own rules and the steering layouts'.
#pragma once

#include "control_plane/adapter.h"
#include "control_plane/allocation.h"
#include "control_plane/tir.h"

#include <cstdint>
#include <memory>

namespace kestrova {

/// Answers `no_memory` or `create_failed` when it fails, whatever the adapter's reason.
inline qlam::status create_tir(qlam::adapter& adapter, uint32_t rqn, std::unique_ptr<qlam::tir>& out)
{
    auto tir = qlam::try_make_unique<qlam::tir>(adapter.get_ctx());
    if (!tir)
        return qlam::status::no_memory;
    const qlam::tir_attr attr{.flags = qlam::TIR_ATTR_INLINE_RQN | qlam::TIR_ATTR_TRANSPORT_DOMAIN,
                              .inline_rqn = rqn,
                              .transport_domain = adapter.get_td()};
    if (tir->create(attr) != qlam::status::ok)
        return qlam::status::create_failed;
    out = std::move(tir);
    return qlam::status::ok;
}

} // namespace kestrova
