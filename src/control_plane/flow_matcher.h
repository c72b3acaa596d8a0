// Turns match parameters into the adapter's match-parameter block.
#pragma once

#include "control_plane/match_params.h"
#include "control_plane/status.h"

#include <span>

namespace qlam {

constexpr size_t match_block_size = 512;

/// A zeroed match-parameter block that is to be filled.
using match_block = std::span<uint8_t, match_block_size>;

/// A group's criteria; the group shares them with its rules.
class flow_matcher {
public:
    flow_matcher(const match_params& criteria, uint8_t criteria_enable);

    /// Writes the fields of `value` that the criteria select.
    status apply(match_block block, const match_params& value) const;

    /// Writes the mask of every field that the criteria select.
    status apply_criteria(match_block block) const { return apply(block, criteria_); }

private:
    status set_outer_headers(match_block block, const match_params& value) const;
    status set_l4_fields(match_block block, const match_params& value) const;
    status set_programmable_fields(match_block block, const match_params& value) const;

    match_params criteria_;
    uint8_t criteria_enable_;
};

} // namespace qlam
