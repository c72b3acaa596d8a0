// What a flow rule does to the packets that it matches. Rules share actions, and hold at most one of a kind.
#pragma once

#include "control_plane/command.h"
#include "control_plane/flow_table_type.h"
#include "control_plane/forwardable_obj.h"

#include <vector>

namespace qlam {

class flow_action : public obj {
public:
    using obj::obj;

    /// Writes the action into a rule of the driver's root table.
    virtual status apply_root(dcmd::flow_desc& desc) = 0;

    /// Writes the action into the SET_FLOW_TABLE_ENTRY command of a rule of any other table.
    virtual status apply(LongCommand& entry) = 0;
};

enum class modify_action_type : uint32_t { set = 1, copy = 3 };

enum modify_field : uint32_t {
    MODIFY_OUTER_ETHERTYPE = 0x03,
    MODIFY_OUTER_UDP_DPORT = 0x0c,
    MODIFY_METADATA_REG_C_0 = 0x51,
    MODIFY_METADATA_REG_C_1 = 0x52,
};

/// One rewriting of a header field or a metadata register.
struct modify_action {
    modify_action_type type = modify_action_type::set;
    uint32_t field = 0;     ///< A `modify_field`: the one that is set, or the source of a copy.
    uint8_t offset = 0;     ///< Bits into `field`; 5 bits.
    uint8_t length = 0;     ///< Bits; 5 bits, so 0 stands for 32.
    uint32_t data = 0;      ///< Set only.
    uint32_t dst_field = 0; ///< Copy only.
    uint8_t dst_offset = 0; ///< Copy only; 5 bits.
};

struct flow_action_modify_attr {
    flow_table_type table_type = flow_table_type::receive;
    std::vector<modify_action> actions;
};

/// Its device object is made for the first rule that needs it; each root rule makes one of its own.
class flow_action_modify final : public flow_action {
public:
    flow_action_modify(dcmd::ctx* ctx, const flow_action_modify_attr& attr);

    status apply_root(dcmd::flow_desc& desc) override;
    status apply(LongCommand& entry) override;
    status get_id(uint32_t& id) const override;

private:
    status prepare_prm_buffer();
    status create_hw_object();

    flow_action_modify_attr attr_;
    LongCommand command_;
    Reply<> reply_;
    bool prepared_for_root_ = false;
    uint32_t modify_id_ = 0;
};

enum class reformat_type : uint32_t { insert_header = 15 };

/// Where a reformat's offset counts from.
enum class reformat_anchor : uint32_t { mac_start = 1, udp_start = 9 };

struct flow_action_reformat_attr {
    reformat_type type = reformat_type::insert_header;
    reformat_anchor start_header = reformat_anchor::mac_start;
    uint8_t offset = 0;         ///< Bytes.
    uint16_t data_size = 0;     ///< 10 bits.
    const void* data = nullptr; ///< Read only while the action is constructed.
};

/// Inserts bytes into the packet. The constructor makes the device object; if it could not, `get_id` and
/// `apply` answer `not_applied`. Root rules cannot carry it.
class flow_action_reformat final : public flow_action {
public:
    flow_action_reformat(dcmd::ctx* ctx, const flow_action_reformat_attr& attr);

    status apply_root(dcmd::flow_desc& desc) override;
    status apply(LongCommand& entry) override;
    status get_id(uint32_t& id) const override;

private:
    uint32_t reformat_id_ = 0;
};

/// Stamps the packet's completion with a 24-bit tag.
class flow_action_tag final : public flow_action {
public:
    flow_action_tag(dcmd::ctx* ctx, uint32_t tag) : flow_action{ctx}, tag_{tag} {}

    status apply_root(dcmd::flow_desc& desc) override;
    status apply(LongCommand& entry) override;

private:
    uint32_t tag_;
};

/// Forwards to TIRs and tables, which must outlive every rule that carries the action.
class flow_action_fwd final : public flow_action {
public:
    flow_action_fwd(dcmd::ctx* ctx, const std::vector<forwardable_obj*>& destinations);

    status apply_root(dcmd::flow_desc& desc) override;
    status apply(LongCommand& entry) override;

    size_t get_dest_num() const { return destinations_.size(); }

private:
    status create_root_fwd();

    std::vector<forwardable_obj*> destinations_;
    std::unique_ptr<dcmd::action_fwd> root_fwd_;
};

/// Sends the packet through the parser again. Root rules cannot carry it.
class flow_action_reparse final : public flow_action {
public:
    using flow_action::flow_action;

    status apply_root(dcmd::flow_desc& desc) override;
    status apply(LongCommand& entry) override;
};

/// Makes actions on one adapter; a result is empty when memory ran out. No capability is checked.
class flow_action_factory {
public:
    explicit flow_action_factory(dcmd::ctx* ctx) : ctx_{ctx} {}

    std::shared_ptr<flow_action>
    create_flow_action_fwd(const std::vector<forwardable_obj*>& destinations) const;
    std::shared_ptr<flow_action> create_flow_action_modify(const flow_action_modify_attr& attr) const;
    std::shared_ptr<flow_action> create_flow_action_reformat(const flow_action_reformat_attr& attr) const;
    std::shared_ptr<flow_action> create_flow_action_tag(uint32_t tag) const;
    std::shared_ptr<flow_action> create_flow_action_reparse() const;

private:
    dcmd::ctx* ctx_;
};

} // namespace qlam
