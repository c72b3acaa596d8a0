#include "control_plane/tis.h"

#include "control_plane/command.h"
#include "control_plane/trace.h"

namespace qlam {
namespace {

namespace tis_context {
constexpr size_t in_command = 32;
constexpr size_t in_reply = 16;

constexpr Field tls_en{0, 30, 30};
constexpr Field second_en{0, 29, 29};
constexpr Field transport_domain{36, 23, 0};
constexpr Field pd{44, 23, 0};
} // namespace tis_context

} // namespace

status tis::create(const tis_attr& attr)
{
    if (has_device_object()) {
        QLAM_ERROR("TIS already exists");
        return status::invalid_param;
    }

    Command<192> command{Opcode::create_tis};
    if (attr.flags & TIS_ATTR_TLS)
        command.set(tis_context::tls_en.at(tis_context::in_command), attr.tls_en);
    if (attr.flags & TIS_ATTR_SECOND_ENABLE)
        command.set(tis_context::second_en.at(tis_context::in_command), attr.second_en);
    if (attr.flags & TIS_ATTR_TRANSPORT_DOMAIN)
        command.set(tis_context::transport_domain.at(tis_context::in_command), attr.transport_domain);
    if (attr.flags & TIS_ATTR_PD)
        command.set(tis_context::pd.at(tis_context::in_command), attr.pd);

    Reply<> reply;
    if (const status ret = obj::create(command, reply); ret != status::ok)
        return ret;
    const status ret = query(attr_);
    QLAM_TRACE("TIS tisn: 0x%x created", get_tisn());
    return ret;
}

status tis::query(tis_attr& attr)
{
    if (!has_device_object()) {
        QLAM_ERROR("TIS is invalid");
        return status::invalid_param;
    }
    if (attr_.flags == 0) {
        attr = {};
        if (const status ret = read_back(); ret != status::ok)
            return ret;
    }

    attr = attr_;
    QLAM_TRACE("TIS attr: flags=0x%x", attr.flags);
    QLAM_TRACE("          transport_domain=0x%x", attr.transport_domain);
    QLAM_TRACE("          tls_en=0x%x", attr.tls_en);
    QLAM_TRACE("          pd=0x%x", attr.pd);
    return status::ok;
}

status tis::read_back()
{
    Command<> command{Opcode::query_tis};
    command.set(header::object_id, get_tisn());
    Reply<176> reply;
    if (const status ret = obj::query(command, reply); ret != status::ok)
        return ret;

    attr_.flags = TIS_ATTR_TRANSPORT_DOMAIN | TIS_ATTR_TLS | TIS_ATTR_PD;
    attr_.tls_en = reply.get(tis_context::tls_en.at(tis_context::in_reply)) != 0;
    attr_.transport_domain = reply.get(tis_context::transport_domain.at(tis_context::in_reply));
    attr_.pd = reply.get(tis_context::pd.at(tis_context::in_reply));
    return status::ok;
}

} // namespace qlam
