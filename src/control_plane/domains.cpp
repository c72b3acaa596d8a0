#include "control_plane/domains.h"

#include "control_plane/command.h"
#include "control_plane/trace.h"

namespace qlam {

pd_ibv::pd_ibv(dcmd::ctx* ctx, ibv_pd* external)
    : pd{ctx}, verbs_pd_{external}, external_{external != nullptr}
{}

pd_ibv::~pd_ibv()
{
    if (verbs_pd_ && !external_)
        ibv_dealloc_pd(verbs_pd_);
}

status pd_ibv::create()
{
    if (!get_ctx())
        return status::no_context;
    if (!verbs_pd_) {
        verbs_pd_ = ibv_alloc_pd(get_ctx()->get_handle());
        if (!verbs_pd_)
            return status::create_failed;
        QLAM_TRACE("ibv_pd %p was created internaly", verbs_pd_);
    }
    number_ = verbs_pd_->handle;
    return status::ok;
}

status td::create()
{
    Reply<> reply;
    return obj::create(Command<>{Opcode::alloc_transport_domain}, reply);
}

} // namespace qlam
