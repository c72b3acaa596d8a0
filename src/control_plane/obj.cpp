#include "control_plane/obj.h"

#include "control_plane/command.h"
#include "control_plane/trace.h"

namespace qlam {
namespace {

/// What the adapter made of a command.
struct verdict {
    explicit verdict(std::span<const uint8_t> reply)
        : code{get_field(reply, header::reply_status)}, syndrome{get_field(reply, header::syndrome)}
    {}

    bool is_success() const { return code == 0; }

    uint32_t code;
    uint32_t syndrome;
};

} // namespace

status obj::get_id(uint32_t& id) const
{
    if (!device_object_)
        return status::invalid_id;
    id = id_;
    return status::ok;
}

status obj::destroy()
{
    const int ret = device_object_ ? device_object_->destroy() : 0;
    QLAM_TRACE("qlam_obj::destroy %p dcmd_obj %p id=0x%x ret=%d", this, device_object_.get(), id_, ret);
    return status::ok;
}

status obj::create(std::span<const uint8_t> in, std::span<uint8_t> out)
{
    if (const status ret = check_command(in, out); ret != status::ok)
        return ret;
    QLAM_TRACE("create in: %p inlen: %zu out: %p outlen: %zu", in.data(), in.size(), out.data(), out.size());

    std::unique_ptr<dcmd::obj> created = ctx_->create_obj({in, out});
    const verdict reply{out};
    const uint32_t id = get_field(out, header::object_id);
    QLAM_TRACE("obj_handle: %p status: %u syndrome: %x id: 0x%x", created.get(), reply.code, reply.syndrome,
               id);
    if (!created || !reply.is_success())
        return status::create_failed;

    device_object_ = std::move(created);
    id_ = id;
    return status::ok;
}

status obj::modify(std::span<const uint8_t, modify_length> in, std::span<uint8_t> out)
{
    if (const status ret = check_command(in, out); ret != status::ok)
        return ret;
    if (!device_object_)
        return status::invalid_id;
    QLAM_TRACE("modify in: %p inlen: %zu out: %p outlen: %zu", in.data(), in.size(), out.data(), out.size());

    const int ret = device_object_->modify({in, out});
    const verdict reply{out};
    if (ret != 0)
        QLAM_ERROR("modify returns: %d", ret);
    QLAM_TRACE("modify status: %u syndrome: %x", reply.code, reply.syndrome);
    return ret == 0 && reply.is_success() ? status::ok : status::modify_failed;
}

status obj::query(std::span<const uint8_t> in, std::span<uint8_t> out)
{
    if (const status ret = check_command(in, out); ret != status::ok)
        return ret;
    if (!device_object_)
        return status::invalid_id;
    QLAM_TRACE("query in: %p inlen: %zu out: %p outlen: %zu", in.data(), in.size(), out.data(), out.size());

    const int ret = device_object_->query({in, out});
    const verdict reply{out};
    QLAM_TRACE("query status: %u syndrome: %x", reply.code, reply.syndrome);
    if (ret == 0 && reply.is_success())
        return status::ok;
    QLAM_ERROR("query returns: %d", ret);
    return status::query_failed;
}

status obj::check_command(std::span<const uint8_t> in, std::span<uint8_t> out) const
{
    if (!ctx_)
        return status::no_context;
    return in.size() < header::size || out.size() < header::size ? status::invalid_param : status::ok;
}

} // namespace qlam
