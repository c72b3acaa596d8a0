#include "control_plane/dcmd/memory.h"

#include "control_plane/dcmd/error.h"
#include "control_plane/trace.h"

#include <cerrno>

namespace dcmd {

uar::uar(nibx_context* context, uint32_t flags)
{
    if (!context)
        throw DCMD_EINVAL;
    handle_ = nibx_alloc_uar(context, flags);
    if (nibx_is_failure(handle_))
        throw DCMD_ENOTSUP;
}

uar::~uar()
{
    nibx_free_uar(handle_);
    QLAM_TRACE("~uar, handle=%p", handle_);
}

umem::umem(nibx_context* context, const umem_desc& desc)
{
    if (!context)
        throw DCMD_EINVAL;
    handle_ = nibx_umem_reg(context, desc.address, desc.size, desc.access, &id_);
    if (nibx_is_failure(handle_))
        throw DCMD_ENOTSUP;
}

umem::~umem()
{
    if (const int ret = nibx_umem_unreg(handle_); ret != 0)
        QLAM_TRACE("~umem: dereg ret: %d errno: %d", ret, errno);
}

} // namespace dcmd
