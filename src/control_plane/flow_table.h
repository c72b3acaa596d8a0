// Flow tables, the top of the steering hierarchy: a table owns its groups, a group its rules. Each of them is
// first added and then created. Nothing here locks: callers serialise their work on one adapter's tables.
#pragma once

#include "control_plane/flow_group.h"

namespace qlam {

enum flow_table_flags : uint64_t {
    FLOW_TABLE_REFORMAT = 1 << 0, ///< Rules may carry reformat actions.
    FLOW_TABLE_DECAP = 1 << 1,
};

enum class flow_table_miss_action : uint32_t { adapter_default = 0, forward = 1 };

struct flow_table_attr {
    uint64_t flags = 0;                     ///< `flow_table_flags`
    std::shared_ptr<flow_table> table_miss; ///< Where a missed packet is forwarded; of a higher level.
    uint8_t log_size = 0;
    uint8_t level = 0; ///< 0 is reserved.
    flow_table_type type = flow_table_type::receive;
    uint32_t op_mod = 0; ///< Must be 0.
    flow_table_miss_action def_miss_action = flow_table_miss_action::adapter_default;
};

/// Made by `adapter::create_flow_table` and `adapter::get_root_flow_table`.
class flow_table : public forwardable_obj, public std::enable_shared_from_this<flow_table> {
public:
    destination_type get_dst_type() const override { return destination_type::flow_table; }

    virtual status create() = 0;
    virtual status query(flow_table_attr& attr) = 0;
    virtual status get_level(uint8_t& level) const = 0;

    /// Adds a group that is not yet created. The table owns it.
    virtual status add_flow_group(const flow_group_attr& attr, std::weak_ptr<flow_group>& group) = 0;

    status get_table_id(uint32_t& id) const;
    flow_table_type get_table_type() const { return type_; }
    bool is_created() const { return created_; }

protected:
    flow_table(dcmd::ctx* ctx, flow_table_type type) : forwardable_obj{ctx}, type_{type} {}

    /// `not_applied` until the table is created. `what` names the operation that fails for it.
    status check_created(const char* what) const;

    template <typename Group>
    status add_group(const flow_group_attr& attr, std::weak_ptr<flow_group>& group);

    flow_table_type type_;
    bool created_ = false;
    std::unordered_set<std::shared_ptr<flow_group>> groups_;
};

/// A table that is created by a device command.
class flow_table_prm final : public flow_table {
public:
    flow_table_prm(dcmd::ctx* ctx, const flow_table_attr& attr) : flow_table{ctx, attr.type}, attr_{attr} {}
    ~flow_table_prm() override;

    status create() override;
    status query(flow_table_attr& attr) override;
    status get_level(uint8_t& level) const override;
    status add_flow_group(const flow_group_attr& attr, std::weak_ptr<flow_group>& group) override;

private:
    status set_miss_action(Command<64>& command) const;

    /// Null unless the miss table is one of the library's.
    const flow_table_prm* miss_table() const;

    flow_table_attr attr_;
};

/// The root table, which belongs to the driver. It has no id, so nothing can forward to it.
class flow_table_kernel final : public flow_table {
public:
    flow_table_kernel(dcmd::ctx* ctx, flow_table_type type) : flow_table{ctx, type} {}

    status create() override;
    status query(flow_table_attr& attr) override;
    status get_level(uint8_t& level) const override;
    status add_flow_group(const flow_group_attr& attr, std::weak_ptr<flow_group>& group) override;
};

} // namespace qlam
