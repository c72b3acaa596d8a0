#include "control_plane/flow_table.h"

#include "control_plane/adapter.h"
#include "control_plane/allocation.h"
#include "control_plane/flow_layout.h"
#include "control_plane/trace.h"

namespace qlam {
namespace {

/// The same in the create command and in the reply to a query.
namespace table_context {
constexpr Field reformat_en{0x18, 31, 31};
constexpr Field decap_en{0x18, 30, 30};
constexpr Field miss_action{0x18, 27, 24};
constexpr Field level{0x18, 23, 16};
constexpr Field log_size{0x18, 7, 0};
constexpr Field miss_table_id{0x1c, 23, 0};
} // namespace table_context

constexpr uint8_t root_level = 64;
constexpr uint8_t root_log_size = 16;

/// The lines that follow a table's headline, `indent` columns in.
void trace_shape(const flow_table_attr& attr, int indent)
{
    QLAM_TRACE("%*sdef_miss_action=0x%x", indent, "", static_cast<unsigned>(attr.def_miss_action));
    QLAM_TRACE("%*slevel=0x%x", indent, "", attr.level);
    QLAM_TRACE("%*slog_size=0x%x", indent, "", attr.log_size);
    QLAM_TRACE("%*sop_mod=0x%x", indent, "", attr.op_mod);
}

} // namespace

std::shared_ptr<flow_table> adapter::get_root_flow_table()
{
    if (!root_table_) {
        root_table_ = try_make_shared<flow_table_kernel>(get_ctx(), flow_table_type::receive);
        if (root_table_)
            root_table_->create();
    }
    return root_table_;
}

status adapter::verify_flow_table_attr(const flow_table_attr& attr) const
{
    if (attr.type != flow_table_type::receive) {
        QLAM_ERROR("Adapter do not support Flow Table from type %d", static_cast<int>(attr.type));
        return status::not_supported;
    }
    const flow_table_type_capabilities& caps = caps_.flow_table_caps.receive;
    if (!caps.is_flow_table_supported) {
        QLAM_ERROR("Flow Table from type receive is not supported");
        return status::create_failed;
    }
    if (attr.log_size > caps.max_log_size_flow_table) {
        QLAM_ERROR("Flow Table max log size %d, requested %d", caps.max_log_size_flow_table, attr.log_size);
        return status::invalid_param;
    }
    if (attr.level > caps.max_flow_table_level) {
        QLAM_ERROR("Flow Table max level %d, requested %d", caps.max_flow_table_level, attr.level);
        return status::invalid_param;
    }
    return status::ok;
}

status adapter::create_flow_table(const flow_table_attr& attr, std::shared_ptr<flow_table>& out)
{
    if (attr.level == 0) {
        QLAM_ERROR("Flow Table level 0 is reserved for root table");
        return status::invalid_param;
    }
    if (const status ret = verify_flow_table_attr(attr); ret != status::ok) {
        QLAM_ERROR("Flow Table of type %d, invalid attributes, ret %d", static_cast<int>(attr.type),
                   to_int(ret));
        return ret;
    }
    auto table = try_make_shared<flow_table_prm>(get_ctx(), attr);
    if (!table) {
        QLAM_ERROR("Flow table allocation failed");
        return status::no_memory;
    }
    out = std::move(table);
    return status::ok;
}

status flow_table::check_created(const char* what) const
{
    if (created_)
        return status::ok;
    QLAM_ERROR("Flow table HW object was not created");
    QLAM_ERROR("Failed to %s, bad status %d", what, to_int(status::not_applied));
    return status::not_applied;
}

status flow_table::get_table_id(uint32_t& id) const
{
    if (const status ret = check_created("get Flow Table id"); ret != status::ok)
        return ret;
    return get_id(id);
}

template <typename Group>
status flow_table::add_group(const flow_group_attr& attr, std::weak_ptr<flow_group>& group)
{
    if (const status ret = check_created("create Flow Group"); ret != status::ok)
        return ret;

    const auto added = try_make_shared<Group>(get_ctx(), attr, weak_from_this());
    if (!added) {
        QLAM_ERROR("Flow Group allocation failed");
        return status::no_memory;
    }
    if (!try_allocating([&] { groups_.insert(added); })) {
        QLAM_ERROR("Flow Group placement failed");
        return status::no_memory;
    }
    group = added;
    return status::ok;
}

// The library's tables

// The groups refer to the table and the table to its miss table, so they go in this order.
flow_table_prm::~flow_table_prm()
{
    groups_.clear();
    destroy();
}

status flow_table_prm::create()
{
    if (created_) {
        QLAM_WARN("Flow Table was already created");
        return status::ok;
    }
    if (attr_.op_mod != 0) {
        QLAM_ERROR("Flow table operation mode %d is not supported", attr_.op_mod);
        return status::not_supported;
    }

    Command<64> command{Opcode::create_flow_table};
    if (const status ret = set_miss_action(command); ret != status::ok)
        return ret;
    command.set(table_ref::type, type_);
    command.set(table_context::reformat_en, (attr_.flags & FLOW_TABLE_REFORMAT) != 0);
    command.set(table_context::decap_en, (attr_.flags & FLOW_TABLE_DECAP) != 0);
    command.set(table_context::level, attr_.level);
    command.set(table_context::log_size, attr_.log_size);

    Reply<> reply;
    if (const status ret = obj::create(command, reply); ret != status::ok) {
        QLAM_ERROR("Failed to create Flow table HW object, ret %d", to_int(ret));
        return ret;
    }
    created_ = true;
    QLAM_TRACE("Flow table created: flags=0x%zux", attr_.flags);
    trace_shape(attr_, 20);
    QLAM_TRACE("                    table_type=0x%x", static_cast<unsigned>(type_));
    QLAM_TRACE("                    table_id=0x%x", object_id());
    return status::ok;
}

status flow_table_prm::set_miss_action(Command<64>& command) const
{
    if (attr_.def_miss_action == flow_table_miss_action::adapter_default)
        return status::ok;
    if (attr_.def_miss_action != flow_table_miss_action::forward) {
        QLAM_ERROR("Flow table miss action %d is not supported", static_cast<int>(attr_.def_miss_action));
        return status::not_supported;
    }

    const flow_table_prm* miss = miss_table();
    uint8_t miss_level = 0;
    if (!miss || miss->get_level(miss_level) != status::ok) {
        QLAM_ERROR("Flow table, miss flow table is not initialized");
        return status::invalid_param;
    }
    if (miss_level <= attr_.level) {
        QLAM_ERROR("Flow table, miss table level should be higher, miss_table_level=%d, table_level=%d",
                   miss_level, attr_.level);
        return status::invalid_param;
    }
    command.set(table_context::miss_action, attr_.def_miss_action);
    command.set(table_context::miss_table_id, miss->object_id());
    return status::ok;
}

status flow_table_prm::query(flow_table_attr& attr)
{
    if (const status ret = check_created("query Flow Table"); ret != status::ok)
        return ret;

    Command<64> command{Opcode::query_flow_table};
    command.set(table_ref::type, type_);
    command.set(table_ref::id, object_id());
    Reply<64> reply;
    if (const status ret = obj::query(command, reply); ret != status::ok) {
        QLAM_ERROR("Failed to query Flow Table HW object, table id=0x%x, ret=%d", object_id(), to_int(ret));
        return ret;
    }

    if (reply.get(table_context::reformat_en))
        attr.flags |= FLOW_TABLE_REFORMAT;
    if (reply.get(table_context::decap_en))
        attr.flags |= FLOW_TABLE_DECAP;
    attr.def_miss_action = static_cast<flow_table_miss_action>(reply.get(table_context::miss_action));
    attr.log_size = static_cast<uint8_t>(reply.get(table_context::log_size));
    attr.level = static_cast<uint8_t>(reply.get(table_context::level));
    attr.op_mod = attr_.op_mod;
    attr.type = type_;

    uint32_t miss_id = 0;
    if (const flow_table_prm* miss = miss_table()) {
        if (const status ret = miss->get_table_id(miss_id); ret != status::ok) {
            QLAM_ERROR("Failed to get Flow Table id, ret=%d", to_int(ret));
            return ret;
        }
        if (miss_id == reply.get(table_context::miss_table_id))
            attr.table_miss = attr_.table_miss;
    }

    QLAM_TRACE("Flow table attr: flags=0x%zux", attr.flags);
    trace_shape(attr, 17);
    QLAM_TRACE("                 table_miss=0x%x", miss_id);
    QLAM_TRACE("                 table_type=0x%x", static_cast<unsigned>(attr.type));
    return status::ok;
}

status flow_table_prm::get_level(uint8_t& level) const
{
    if (const status ret = check_created("get Flow Table level"); ret != status::ok)
        return ret;
    level = attr_.level;
    return status::ok;
}

status flow_table_prm::add_flow_group(const flow_group_attr& attr, std::weak_ptr<flow_group>& group)
{
    return add_group<flow_group_prm>(attr, group);
}

const flow_table_prm* flow_table_prm::miss_table() const
{
    return dynamic_cast<const flow_table_prm*>(attr_.table_miss.get());
}

// The root table

status flow_table_kernel::create()
{
    created_ = true;
    return status::ok;
}

status flow_table_kernel::query(flow_table_attr& attr)
{
    if (const status ret = check_created("query Flow Table"); ret != status::ok)
        return ret;
    attr = {.table_miss = attr.table_miss, .log_size = root_log_size, .level = root_level, .type = type_};
    return status::ok;
}

status flow_table_kernel::get_level(uint8_t& level) const
{
    if (const status ret = check_created("get Flow Table level"); ret != status::ok)
        return ret;
    level = root_level;
    return status::ok;
}

status flow_table_kernel::add_flow_group(const flow_group_attr& attr, std::weak_ptr<flow_group>& group)
{
    return add_group<flow_group_kernel>(attr, group);
}

} // namespace qlam
