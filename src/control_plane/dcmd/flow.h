// A rule in the root receive table, which the driver owns, and the destinations that such a rule forwards to.
#pragma once

#include "control_plane/dcmd/obj.h"

#include <array>
#include <memory>
#include <vector>

namespace dcmd {

struct fwd_dest {
    uint32_t type = 0;
    uint32_t id = 0; ///< 24 bits.
    nibx_obj* handle = nullptr;
};

/// A destination in the driver's format.
using driver_dest = std::array<uint8_t, 64>;

/// One rule. What it refers to is read only while the rule is made.
struct flow_desc {
    std::span<const uint8_t> match_mask;
    std::span<const uint8_t> match_value;
    std::span<const driver_dest> destinations;
    uint32_t flow_tag = 0; ///< 24 bits.
    uint16_t priority = 0; ///< 8 bits.
    cmd_desc modify_command;
    size_t modify_action_count = 0; ///< Unless 0, `modify_command` makes the rule's header-modify context.
};

class base_flow : public resource {};

class flow final : public base_flow {
public:
    flow(nibx_context* context, const flow_desc& desc);
    ~flow() override;

private:
    nibx_rule* handle_ = nullptr;
    std::unique_ptr<obj> modify_context_;
};

class base_action : public resource {};

class base_action_fwd : public base_action {
public:
    virtual int fill_flow_desc(flow_desc& desc) const = 0;
};

class action_fwd final : public base_action_fwd {
public:
    explicit action_fwd(std::span<const fwd_dest> destinations);

    /// The description then refers to this object.
    int fill_flow_desc(flow_desc& desc) const override;

private:
    std::vector<driver_dest> destinations_;
};

} // namespace dcmd
