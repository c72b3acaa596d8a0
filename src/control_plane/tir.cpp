#include "control_plane/tir.h"

#include "control_plane/command.h"
#include "control_plane/trace.h"

namespace qlam {
namespace {

/// The same in the create command and in the reply to a query.
namespace tir_context {
constexpr Field tls_en{36, 27, 27};
constexpr Field zerocopy_en{36, 26, 26};
constexpr Field crc_en{36, 25, 25};
constexpr Field lro_timeout{48, 27, 12};
constexpr Field lro_enable_mask{48, 11, 8};
constexpr Field lro_max_msg_sz{48, 7, 0};
constexpr Field inline_rqn{60, 23, 0};
constexpr Field block_own_multicast{68, 25, 25};
constexpr Field block_own_unicast{68, 24, 24};
constexpr Field transport_domain{68, 23, 0};
constexpr Field tag_buffer_table{120};
} // namespace tir_context

constexpr uint32_t offloads = TIR_ATTR_TLS | TIR_ATTR_ZERO_COPY | TIR_ATTR_CRC;

Command<272> make_create_command(const tir_attr& attr)
{
    Command<272> command{Opcode::create_tir};
    if (attr.flags & TIR_ATTR_LRO) {
        command.set(tir_context::lro_timeout, attr.lro.timeout_period_usecs);
        command.set(tir_context::lro_enable_mask, attr.lro.enable_mask);
        command.set(tir_context::lro_max_msg_sz, attr.lro.max_msg_sz);
    }
    if (attr.flags & TIR_ATTR_INLINE_RQN)
        command.set(tir_context::inline_rqn, attr.inline_rqn);
    if (attr.flags & TIR_ATTR_TRANSPORT_DOMAIN)
        command.set(tir_context::transport_domain, attr.transport_domain);
    if (attr.flags & TIR_ATTR_TLS)
        command.set(tir_context::tls_en, attr.tls_en);
    if (attr.flags & TIR_ATTR_ZERO_COPY) {
        command.set(tir_context::zerocopy_en, attr.zerocopy_en);
        command.set(tir_context::tag_buffer_table, attr.tag_buffer_table_id);
    }
    if (attr.flags & TIR_ATTR_CRC)
        command.set(tir_context::crc_en, attr.crc_en);
    if (attr.flags & offloads) {
        command.set(tir_context::block_own_multicast, true);
        command.set(tir_context::block_own_unicast, true);
    }
    return command;
}

} // namespace

status tir::create(const tir_attr& attr)
{
    if (has_device_object()) {
        QLAM_ERROR("TIR already exists");
        return status::invalid_param;
    }
    Reply<> reply;
    if (const status ret = obj::create(make_create_command(attr), reply); ret != status::ok)
        return ret;
    const status ret = query(attr_);
    QLAM_TRACE("TIR tirn: 0x%x created", get_tirn());
    return ret;
}

status tir::query(tir_attr& attr)
{
    if (!has_device_object()) {
        QLAM_ERROR("TIR is invalid");
        return status::invalid_param;
    }
    if (attr_.flags == 0) {
        attr = {};
        if (const status ret = read_back(); ret != status::ok) {
            QLAM_ERROR("TIR query() tirn=0x%x ret=%d", get_tirn(), to_int(ret));
            return ret;
        }
    }

    attr = attr_;
    QLAM_TRACE("TIR attr: flags=0x%x", attr.flags);
    QLAM_TRACE("          lro.timeout_period_usecs=0x%x", attr.lro.timeout_period_usecs);
    QLAM_TRACE("          lro.enable_mask=0x%x", attr.lro.enable_mask);
    QLAM_TRACE("          lro.max_msg_sz=0x%x", attr.lro.max_msg_sz);
    QLAM_TRACE("          tls_en=0x%x", attr.tls_en);
    QLAM_TRACE("          inline_rqn=0x%x", attr.inline_rqn);
    QLAM_TRACE("          transport_domain=0x%x", attr.transport_domain);
    QLAM_TRACE("          zerocopy_en=0x%x", attr.zerocopy_en);
    QLAM_TRACE("          tag_buffer_table_id=0x%x", attr.tag_buffer_table_id);
    QLAM_TRACE("          crc_en=0x%x", attr.crc_en);
    return status::ok;
}

status tir::read_back()
{
    Command<> command{Opcode::query_tir};
    command.set(header::object_id, get_tirn());
    Reply<272> reply;
    if (const status ret = obj::query(command, reply); ret != status::ok)
        return ret;

    attr_ = {
        .flags = TIR_ATTR_LRO | TIR_ATTR_INLINE_RQN | TIR_ATTR_TRANSPORT_DOMAIN | offloads,
        .lro = {.timeout_period_usecs = static_cast<uint16_t>(reply.get(tir_context::lro_timeout)),
                .enable_mask = static_cast<uint8_t>(reply.get(tir_context::lro_enable_mask)),
                .max_msg_sz = static_cast<uint8_t>(reply.get(tir_context::lro_max_msg_sz))},
        .inline_rqn = reply.get(tir_context::inline_rqn),
        .transport_domain = reply.get(tir_context::transport_domain),
        .tls_en = reply.get(tir_context::tls_en) != 0,
        .zerocopy_en = reply.get(tir_context::zerocopy_en) != 0,
        .crc_en = reply.get(tir_context::crc_en) != 0,
        .tag_buffer_table_id = reply.get(tir_context::tag_buffer_table),
    };
    return status::ok;
}

} // namespace qlam
