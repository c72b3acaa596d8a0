#include "control_plane/flow_action.h"

#include "control_plane/allocation.h"
#include "control_plane/flow_layout.h"
#include "control_plane/trace.h"

#include <cstring>

namespace qlam {
namespace {

namespace alloc_modify {
constexpr Field table_type{0x0c, 31, 24};
constexpr Field action_count{0x0c, 7, 0};
constexpr size_t actions = 0x10;
} // namespace alloc_modify

namespace modify_entry {
constexpr size_t size = 8;
constexpr Field type{0, 31, 28};
constexpr Field field{0, 27, 16};
constexpr Field offset{0, 12, 8};
constexpr Field length{0, 4, 0};
constexpr Field data{4};
constexpr Field dst_field{4, 27, 16};
constexpr Field dst_offset{4, 12, 8};
} // namespace modify_entry

namespace alloc_reformat {
constexpr Field type{0x1c, 31, 24};
constexpr Field anchor{0x1c, 19, 16};
constexpr Field data_size{0x1c, 9, 0};
constexpr Field offset{0x20, 31, 24};
constexpr size_t data = 0x22;

/// The length of a command with less than one word of data.
constexpr size_t min_size = 40;
} // namespace alloc_reformat

status write_modify_entry(LongCommand& command, size_t at, const modify_action& action)
{
    command.set(modify_entry::type.at(at), action.type);
    command.set(modify_entry::field.at(at), action.field);
    command.set(modify_entry::offset.at(at), action.offset);
    command.set(modify_entry::length.at(at), action.length);
    const uint32_t offset = command.get(modify_entry::offset.at(at));
    const uint32_t length = command.get(modify_entry::length.at(at));

    switch (action.type) {
    case modify_action_type::set:
        command.set(modify_entry::data.at(at), action.data);
        QLAM_TRACE("Flow action modify, added set action, field 0x%x, offset 0x%x, length 0x%x", action.field,
                   offset, length);
        return status::ok;
    case modify_action_type::copy:
        command.set(modify_entry::dst_field.at(at), action.dst_field);
        command.set(modify_entry::dst_offset.at(at), action.dst_offset);
        QLAM_TRACE("Flow action modify, added copy action, src_field 0x%x, src_offset 0x%x, length 0x%x, "
                   "dst_field 0x%x, dst_offset 0x%x,",
                   action.field, offset, length, action.dst_field,
                   command.get(modify_entry::dst_offset.at(at)));
        return status::ok;
    }
    QLAM_ERROR("Flow Action modify unknown type 0x%x", static_cast<unsigned>(action.type));
    return status::not_supported;
}

status prepare_insert_buffer(LongCommand& command, const flow_action_reformat_attr& attr)
{
    if (!attr.data) {
        QLAM_ERROR("Flow action reformat insert, no data provided");
        return status::invalid_param;
    }
    const uint32_t size = attr.data_size & alloc_reformat::data_size.max();
    const size_t whole_words = size - size % sizeof(uint32_t);
    if (!command.start(Opcode::alloc_packet_reformat_context, alloc_reformat::min_size + whole_words)) {
        QLAM_ERROR("Flow action reformat insert, in buffer allocation failed");
        return status::no_memory;
    }

    command.set(alloc_reformat::type, attr.type);
    command.set(alloc_reformat::anchor, attr.start_header);
    command.set(alloc_reformat::data_size, size);
    command.set(alloc_reformat::offset, attr.offset);
    std::memcpy(&command[alloc_reformat::data], attr.data, size);
    QLAM_TRACE("Flow action reformat insert allocated, data_size 0x%x, start_hdr 0x%x, offset 0x%x", size,
               command.get(alloc_reformat::anchor), attr.offset);
    return status::ok;
}

} // namespace

// Modify

flow_action_modify::flow_action_modify(dcmd::ctx* ctx, const flow_action_modify_attr& attr)
    : flow_action{ctx}, attr_{attr}
{}

status flow_action_modify::prepare_prm_buffer()
{
    const size_t count = attr_.actions.size();
    if (!command_.start(Opcode::alloc_modify_header_context,
                        alloc_modify::actions + count * modify_entry::size)) {
        QLAM_ERROR("Flow Action modify in buffer allocation failed");
        return status::no_memory;
    }
    command_.set(alloc_modify::table_type, attr_.table_type);
    command_.set(alloc_modify::action_count, count);

    size_t at = alloc_modify::actions;
    for (const modify_action& action : attr_.actions) {
        if (const status ret = write_modify_entry(command_, at, action); ret != status::ok)
            return ret;
        at += modify_entry::size;
    }
    return status::ok;
}

status flow_action_modify::create_hw_object()
{
    if (const status ret = prepare_prm_buffer(); ret != status::ok) {
        QLAM_ERROR("Failed to prepare modify create buffer, status %d", to_int(ret));
        return ret;
    }
    if (const status ret = create(command_, reply_); ret != status::ok) {
        QLAM_ERROR("Flow Action modify HW object create failed");
        return ret;
    }
    modify_id_ = reply_.get(header::wide_object_id);
    QLAM_TRACE("flow_action_modify created: id=0x%x", modify_id_);
    QLAM_TRACE("                            table_type=0x%x", static_cast<unsigned>(attr_.table_type));
    QLAM_TRACE("                            num_of_actions=%zu", attr_.actions.size());
    return status::ok;
}

status flow_action_modify::apply(LongCommand& entry)
{
    if (!has_device_object()) {
        if (const status ret = create_hw_object(); ret != status::ok) {
            QLAM_ERROR("Failed to create Flow Action modify HW object, ret %d", to_int(ret));
            return ret;
        }
    }
    entry.set(table_entry::do_modify, true);
    entry.set(table_entry::modify_id, modify_id_);
    QLAM_TRACE("Flow Action modify id 0x%x was applied", modify_id_);
    return status::ok;
}

status flow_action_modify::apply_root(dcmd::flow_desc& desc)
{
    if (!prepared_for_root_) {
        if (const status ret = prepare_prm_buffer(); ret != status::ok) {
            QLAM_ERROR("Flow Action modify failed prepare prm buffer, ret %d", to_int(ret));
            return ret;
        }
        prepared_for_root_ = true;
    }
    desc.modify_command = {command_, reply_};
    desc.modify_action_count = attr_.actions.size();
    return status::ok;
}

status flow_action_modify::get_id(uint32_t& id) const
{
    if (!has_device_object()) {
        QLAM_ERROR("Flow Action modify was not applied");
        return status::not_applied;
    }
    id = modify_id_;
    return status::ok;
}

// Reformat

flow_action_reformat::flow_action_reformat(dcmd::ctx* ctx, const flow_action_reformat_attr& attr)
    : flow_action{ctx}
{
    const auto type = static_cast<unsigned>(attr.type);
    if (attr.type != reformat_type::insert_header) {
        QLAM_ERROR("Flow action reformat, not supported type %d", type);
        return;
    }
    LongCommand command;
    if (const status ret = prepare_insert_buffer(command, attr); ret != status::ok) {
        QLAM_ERROR("Flow action reformat from type 0x%x faile with error %d", type, to_int(ret));
        return;
    }
    Reply<> reply;
    if (create(command, reply) != status::ok) {
        QLAM_ERROR("Flow action reformat HW object create failed");
        return;
    }
    reformat_id_ = reply.get(header::wide_object_id);
    QLAM_TRACE("flow_action_reformat created: id=0x%x", reformat_id_);
    QLAM_TRACE("                              type=0x%x", type);
}

status flow_action_reformat::apply(LongCommand& entry)
{
    uint32_t id = 0;
    if (const status ret = get_id(id); ret != status::ok)
        return ret;
    entry.set(table_entry::do_reformat, true);
    entry.set(table_entry::reformat_id, id);
    QLAM_TRACE("Flow Action reformat 0x%x was applied", id);
    return status::ok;
}

status flow_action_reformat::apply_root(dcmd::flow_desc&)
{
    QLAM_ERROR("Flow Action reformat is not supported on root table");
    return status::not_supported;
}

status flow_action_reformat::get_id(uint32_t& id) const
{
    if (!has_device_object()) {
        QLAM_ERROR("Flow Action reformat was not applied");
        return status::not_applied;
    }
    id = reformat_id_;
    return status::ok;
}

// Tag

status flow_action_tag::apply(LongCommand& entry)
{
    entry.set(table_entry::flow_tag, tag_);
    QLAM_TRACE("Flow Action tag 0x%x was applied", tag_);
    return status::ok;
}

status flow_action_tag::apply_root(dcmd::flow_desc& desc)
{
    desc.flow_tag = tag_;
    QLAM_TRACE("Flow Action tag 0x%x was applied on root", tag_);
    return status::ok;
}

// Forward

flow_action_fwd::flow_action_fwd(dcmd::ctx* ctx, const std::vector<forwardable_obj*>& destinations)
    : flow_action{ctx}, destinations_{destinations}
{}

status flow_action_fwd::apply(LongCommand& entry)
{
    size_t at = table_entry::destinations;
    for (const forwardable_obj* destination : destinations_) {
        uint32_t id = 0;
        if (const status ret = destination->get_id(id); ret != status::ok) {
            QLAM_ERROR("Flow Action forward, failed to get destination id");
            return ret;
        }
        const auto type = static_cast<uint32_t>(destination->get_dst_type());
        entry.set(table_entry::dest_type.at(at), type);
        entry.set(table_entry::dest_id.at(at), id);
        QLAM_TRACE("Flow Action forward, added destination, type 0x%x, id 0x%x", type, id);
        at += table_entry::destination_size;
    }
    entry.set(table_entry::do_forward, true);
    entry.set(table_entry::destination_count, destinations_.size());
    QLAM_TRACE("Flow Action forward was applied");
    return status::ok;
}

status flow_action_fwd::apply_root(dcmd::flow_desc& desc)
{
    if (!root_fwd_) {
        if (const status ret = create_root_fwd(); ret != status::ok) {
            QLAM_ERROR("Flow Action forward, failed to create root Flow Action Forward obj");
            return ret;
        }
    }
    if (root_fwd_->fill_flow_desc(desc) != 0) {
        QLAM_ERROR("Flow Action forward, failed to apply on root");
        return status::not_applied;
    }
    return status::ok;
}

status flow_action_fwd::create_root_fwd()
{
    std::vector<dcmd::fwd_dest> described;
    if (!try_allocating([&] { described.reserve(destinations_.size()); }))
        return status::no_memory;
    for (const forwardable_obj* destination : destinations_) {
        if (const status ret = destination->get_fwd_dest(described.emplace_back()); ret != status::ok) {
            QLAM_ERROR("Flow Action forward, failed to get forward dest description, ret %d", to_int(ret));
            return ret;
        }
    }
    root_fwd_ = try_make_unique<dcmd::action_fwd>(described);
    return root_fwd_ ? status::ok : status::create_failed;
}

// Reparse

status flow_action_reparse::apply(LongCommand& entry)
{
    entry.set(table_entry::do_reparse, true);
    QLAM_TRACE("Flow Action reparse was applied");
    return status::ok;
}

status flow_action_reparse::apply_root(dcmd::flow_desc&)
{
    QLAM_ERROR("Flow Action reparse is not supported on root table");
    return status::not_supported;
}

// The factory

std::shared_ptr<flow_action>
flow_action_factory::create_flow_action_fwd(const std::vector<forwardable_obj*>& destinations) const
{
    return try_make_shared<flow_action_fwd>(ctx_, destinations);
}

std::shared_ptr<flow_action>
flow_action_factory::create_flow_action_modify(const flow_action_modify_attr& attr) const
{
    return try_make_shared<flow_action_modify>(ctx_, attr);
}

std::shared_ptr<flow_action>
flow_action_factory::create_flow_action_reformat(const flow_action_reformat_attr& attr) const
{
    return try_make_shared<flow_action_reformat>(ctx_, attr);
}

std::shared_ptr<flow_action> flow_action_factory::create_flow_action_tag(uint32_t tag) const
{
    return try_make_shared<flow_action_tag>(ctx_, tag);
}

std::shared_ptr<flow_action> flow_action_factory::create_flow_action_reparse() const
{
    return try_make_shared<flow_action_reparse>(ctx_);
}

} // namespace qlam
