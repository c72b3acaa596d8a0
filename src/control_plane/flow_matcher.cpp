#include "control_plane/flow_matcher.h"

#include "control_plane/flow_layout.h"
#include "control_plane/trace.h"

#include <algorithm>

namespace qlam {

flow_matcher::flow_matcher(const match_params& criteria, uint8_t criteria_enable)
    : criteria_{criteria}, criteria_enable_{criteria_enable}
{}

status flow_matcher::apply(match_block block, const match_params& value) const
{
    if (criteria_enable_ & MATCH_OUTER_HEADERS) {
        if (const status ret = set_outer_headers(block, value); ret != status::ok)
            return ret;
    }
    if (criteria_enable_ & MATCH_PROGRAMMABLE_FIELDS) {
        if (const status ret = set_programmable_fields(block, value); ret != status::ok)
            return ret;
    }
    if ((criteria_enable_ & MATCH_METADATA_REGISTERS) && criteria_.metadata_reg_c_0 != 0)
        set_field(block, match::metadata_reg_c_0, value.metadata_reg_c_0);
    return status::ok;
}

status flow_matcher::set_outer_headers(match_block block, const match_params& value) const
{
    if (criteria_.dst_mac != mac_address{})
        std::ranges::copy(value.dst_mac, &block[match::dst_mac]);
    if (criteria_.src_mac != mac_address{})
        std::ranges::copy(value.src_mac, &block[match::src_mac]);
    if (criteria_.ethertype != 0)
        set_field(block, match::ethertype, value.ethertype);
    if (criteria_.vlan_id != 0) {
        set_field(block, match::vlan_id, value.vlan_id);
        set_field(block, match::has_vlan_tag, 1);
    }
    if (criteria_.dst_ip != 0)
        set_field(block, match::dst_ipv4, value.dst_ip);
    if (criteria_.src_ip != 0)
        set_field(block, match::src_ipv4, value.src_ip);
    if (criteria_.ip_protocol != 0)
        set_field(block, match::ip_protocol, value.ip_protocol);
    if ((criteria_.ip_version & match::ip_version.max()) != 0)
        set_field(block, match::ip_version, value.ip_version);

    const status ret = set_l4_fields(block, value);
    if (ret != status::ok)
        QLAM_ERROR("Flow matcher failed to set layer 4 fields, ret %d", to_int(ret));
    return ret;
}

status flow_matcher::set_l4_fields(match_block block, const match_params& value) const
{
    const l4_protocol type = criteria_.l4_type;
    if (type == l4_protocol::none)
        return status::ok;
    if (type != l4_protocol::tcp && type != l4_protocol::udp) {
        QLAM_ERROR("Flow matcher layer 4 match params of type %d is not supported", static_cast<int>(type));
        return status::not_supported;
    }

    const size_t ports = type == l4_protocol::tcp ? match::tcp_ports : match::udp_ports;
    if (criteria_.dst_port != 0)
        set_field(block, match::dst_port.at(ports), value.dst_port);
    if (criteria_.src_port != 0)
        set_field(block, match::src_port.at(ports), value.src_port);
    return status::ok;
}

status flow_matcher::set_programmable_fields(match_block block, const match_params& value) const
{
    if (value.programmable_fields.size() != criteria_.programmable_fields.size()) {
        QLAM_ERROR("Flow matcher not valid programmable fields");
        return status::invalid_param;
    }
    if (value.programmable_fields.size() > match::programmable_field_count) {
        QLAM_ERROR("Up to 8 programmable fields are supported");
        return status::out_of_range;
    }

    size_t at = 0;
    for (const programmable_field& field : value.programmable_fields) {
        set_field(block, match::programmable_value.at(at), field.value);
        set_field(block, match::programmable_id.at(at), field.id);
        at += match::programmable_field_size;
    }
    return status::ok;
}

} // namespace qlam
