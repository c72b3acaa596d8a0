#include "control_plane/dcmd/flow.h"

#include "control_plane/dcmd/error.h"
#include "control_plane/trace.h"
#include "util/field.h"

#include <algorithm>

namespace dcmd {
namespace {

using kestrova::Field;
using kestrova::get_field;
using kestrova::set_field;

namespace destination {
constexpr size_t size = 8;
constexpr Field type{0, 31, 24};
constexpr Field id{0, 23, 0};
} // namespace destination

/// The buffer that nibx_fs_rule_add takes.
namespace rule {
constexpr size_t mask = 0x000;
constexpr size_t value = 0x200;
constexpr size_t match_size = 0x200;
constexpr Field match_ip_version{0x010, 12, 9};

constexpr size_t first_destination = 0x400;
constexpr Field priority{0x408, 31, 24};
constexpr Field has_modify_context{0x408, 22, 22};
constexpr Field further_destination_count{0x408, 15, 8};
constexpr Field valid{0x408, 0, 0};
constexpr Field flow_tag{0x40c, 23, 0};
constexpr Field modify_context{0x410};
constexpr size_t further_destinations = 0x430;
} // namespace rule

constexpr Field modify_context_in_reply{8};

void write_match(std::span<uint8_t> buffer, size_t offset, std::span<const uint8_t> match)
{
    std::copy_n(match.begin(), std::min(match.size(), rule::match_size), &buffer[offset]);
    // The driver's rules never match on the IP version.
    set_field(buffer, rule::match_ip_version.at(offset), 0);
}

std::vector<uint8_t> make_rule_buffer(const flow_desc& desc)
{
    const auto further = desc.destinations.subspan(1);
    std::vector<uint8_t> buffer(rule::further_destinations + further.size() * destination::size);

    write_match(buffer, rule::mask, desc.match_mask);
    write_match(buffer, rule::value, desc.match_value);
    set_field(buffer, rule::priority, desc.priority);
    set_field(buffer, rule::valid, 1);
    set_field(buffer, rule::flow_tag, desc.flow_tag);

    std::copy_n(desc.destinations.front().begin(), destination::size, &buffer[rule::first_destination]);
    set_field(buffer, rule::further_destination_count, static_cast<uint32_t>(further.size()));
    uint8_t* next = buffer.data() + rule::further_destinations;
    for (const driver_dest& dest : further)
        next = std::copy_n(dest.begin(), destination::size, next);
    return buffer;
}

} // namespace

flow::flow(nibx_context* context, const flow_desc& desc)
{
    if (desc.destinations.empty() || desc.destinations.size() - 1 > rule::further_destination_count.max())
        throw DCMD_ENOTSUP;

    std::vector<uint8_t> buffer = make_rule_buffer(desc);
    QLAM_TRACE("apply FR MCmask_sz %zd MCval_sz %zd prio %d, flow_tag 0x%x num_dst %zd dst_tir_n[0] 0x%x",
               desc.match_mask.size(), desc.match_value.size(), desc.priority, desc.flow_tag,
               desc.destinations.size(), get_field(desc.destinations.front(), destination::id));

    if (desc.modify_action_count != 0) {
        modify_context_ = std::make_unique<obj>(context, desc.modify_command);
        set_field(buffer, rule::modify_context, get_field(desc.modify_command.out, modify_context_in_reply));
        set_field(buffer, rule::has_modify_context, 1);
    }

    handle_ = nibx_fs_rule_add(context, buffer.data(), buffer.size());
    if (nibx_is_failure(handle_)) {
        QLAM_ERROR("flow rule with prio %d wasn't added!", desc.priority);
        throw DCMD_ENOTSUP;
    }
}

flow::~flow()
{
    nibx_fs_rule_del(handle_);
}

action_fwd::action_fwd(std::span<const fwd_dest> destinations)
{
    destinations_.reserve(destinations.size());
    for (const fwd_dest& dest : destinations) {
        driver_dest& entry = destinations_.emplace_back();
        set_field(entry, destination::type, dest.type);
        set_field(entry, destination::id, dest.id);
    }
}

int action_fwd::fill_flow_desc(flow_desc& desc) const
{
    desc.destinations = destinations_;
    return DCMD_EOK;
}

} // namespace dcmd
