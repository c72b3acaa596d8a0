// A device's flow steering for the flows that one rule on addresses and ports cannot deliver.
#pragma once

#include "steering/device_resource.h"

#include <kestrova/input_flow.h>

#include <cstdint>

namespace kestrova::steering {

/// Once created, a layout may be used from several threads. It overrides the operations that it offers.
class SteeringLayout : public DeviceResource {
public:
    /// Steers the flow into receive queue `rqn`, and writes the id by which it is detached. An attach that
    /// fails leaves nothing behind.
    virtual kvx_status_t attach_flow(uint32_t& /*flow_id*/, const kvx_in_flow_attr&, uint32_t /*rqn*/)
    {
        return KVX_OK;
    }
    virtual kvx_status_t attach_flow(uint32_t& flow_id, const kvx_in_flow_attr_ex& flow, uint32_t rqn) = 0;
    virtual kvx_status_t detach_flow(uint32_t flow_id) = 0;

    virtual bool flow_exists(uint32_t /*flow_id*/) const { return false; }

    /// Whether a flow that matches the same packets is attached.
    virtual bool rule_exists(const kvx_in_flow_attr_ex&) const { return false; }
    virtual bool rule_exists(const kvx_in_flow_attr&) const { return false; }

    /// Whether no flow is attached.
    virtual bool is_empty() const { return false; }

protected:
    using DeviceResource::DeviceResource;
};

} // namespace kestrova::steering
