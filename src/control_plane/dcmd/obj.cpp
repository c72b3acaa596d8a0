#include "control_plane/dcmd/obj.h"

#include "control_plane/dcmd/error.h"
#include "control_plane/trace.h"

#include <cerrno>

namespace dcmd {

int run_command(nibx_context* context, const cmd_desc& desc)
{
    const int ret = nibx_cmd(context, desc.in.data(), desc.in.size(), desc.out.data(), desc.out.size());
    return ret == 0 ? DCMD_EOK : DCMD_EIO;
}

obj::obj(nibx_context* context, const cmd_desc& desc) : context_{context}
{
    if (!context || desc.is_missing())
        throw DCMD_EINVAL;
    handle_ = nibx_obj_create(context, desc.in.data(), desc.in.size(), desc.out.data(), desc.out.size());
    QLAM_TRACE("errno: %d handle: %p nibx_ctx: %p in: %p in_sz: %zd out: %p, out_sz: %zd", errno, context,
               handle_, desc.in.data(), desc.in.size(), desc.out.data(), desc.out.size());
    if (nibx_is_failure(handle_))
        throw DCMD_ENOTSUP;
}

obj::~obj()
{
    destroy();
}

int obj::destroy()
{
    if (!handle_)
        return DCMD_EOK;
    const int ret = nibx_obj_destroy(handle_);
    QLAM_TRACE("obj::destroyed %p ret=%d errno=%d", handle_, ret, errno);
    handle_ = nullptr;
    return ret;
}

int obj::query(const cmd_desc& desc)
{
    if (desc.is_missing())
        return DCMD_EINVAL;
    const int ret = run_command(context_, desc);
    QLAM_TRACE("obj::query errno: %d in: %p in_sz: %zd out: %p, out_sz: %zd", errno, desc.in.data(),
               desc.in.size(), desc.out.data(), desc.out.size());
    return ret;
}

int obj::modify(const cmd_desc& desc)
{
    return desc.is_missing() ? DCMD_EINVAL : run_command(context_, desc);
}

} // namespace dcmd
