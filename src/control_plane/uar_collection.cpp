#include "control_plane/uar_collection.h"

#include "control_plane/trace.h"

namespace qlam {

uar_collection::~uar_collection()
{
    shared_.reset();
    // No queue takes a page for itself.
    QLAM_TRACE("~uar_collection shared=%zd ex=0", users_);
}

const dcmd::uar* uar_collection::get_uar()
{
    const std::lock_guard lock{mutex_};
    if (!shared_ && ctx_)
        shared_ = ctx_->create_uar(0);
    if (shared_)
        ++users_;
    return shared_.get();
}

} // namespace qlam
