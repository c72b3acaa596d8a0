// The two steering formats that more than one class writes to.
#pragma once

#include "control_plane/command.h"

namespace qlam {

/// The match-parameter block. It has the same layout as a mask and as a value.
namespace match {
constexpr size_t src_mac = 0x000;
constexpr Field ethertype{0x004, 15, 0};
constexpr size_t dst_mac = 0x008;
constexpr Field vlan_id{0x00c, 11, 0};
constexpr Field ip_protocol{0x010, 31, 24};
constexpr Field has_vlan_tag{0x010, 15, 15};
constexpr Field ip_version{0x010, 12, 9};

constexpr size_t tcp_ports = 0x014;
constexpr size_t udp_ports = 0x01c;
constexpr Field src_port{0, 31, 16};
constexpr Field dst_port{0, 15, 0};

constexpr size_t src_ipv6 = 0x020;
constexpr Field src_ipv4{0x02c};
constexpr size_t dst_ipv6 = 0x030;
constexpr Field dst_ipv4{0x03c};

constexpr Field metadata_reg_c_0{0x0ec};

constexpr size_t programmable_field_count = 8;
constexpr size_t programmable_field_size = 8;
constexpr Field programmable_value{0x140};
constexpr Field programmable_id{0x144};
} // namespace match

/// How the commands for tables, groups and entries name their table.
namespace table_ref {
constexpr Field type{0x10, 31, 24};
constexpr Field id{0x14, 23, 0};
} // namespace table_ref

/// SET_FLOW_TABLE_ENTRY.
namespace table_entry {
constexpr Field flow_index{0x020};
constexpr Field group_id{0x044};
constexpr Field flow_tag{0x048, 23, 0};
constexpr Field do_reparse{0x04c, 15, 15};
constexpr Field do_modify{0x04c, 6, 6};
constexpr Field do_reformat{0x04c, 4, 4};
constexpr Field do_forward{0x04c, 2, 2};
constexpr Field destination_count{0x050, 23, 0};
constexpr Field reformat_id{0x058};
constexpr Field modify_id{0x05c};
constexpr size_t match_value = 0x080;

constexpr size_t destinations = 0x340;
constexpr size_t destination_size = 8;
constexpr Field dest_type{0, 31, 24};
constexpr Field dest_id{0, 23, 0};
} // namespace table_entry

} // namespace qlam
