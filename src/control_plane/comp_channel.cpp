#include "control_plane/comp_channel.h"

#include "control_plane/adapter.h"
#include "control_plane/allocation.h"
#include "control_plane/dcmd/error.h"
#include "control_plane/trace.h"

namespace qlam {

comp_channel::comp_channel(adapter& owner)
    : eq{owner.get_ctx()}, channel_{dcmd::make_or_null<dcmd::compchannel>(owner.get_ctx()->get_handle())}
{
    if (!channel_)
        QLAM_ERROR("Can't create compchannel");
}

status comp_channel::bind(cq& queue)
{
    if (!channel_)
        return status::no_context;
    if (!queue.get_driver_handle())
        return status::create_failed;
    int ret = 0;
    if (!try_allocating([&] { ret = channel_->request(queue.get_driver_handle()); }))
        return status::no_memory;
    return ret == 0 ? status::ok : status::no_device;
}

status comp_channel::unbind(cq& queue)
{
    if (!channel_)
        return status::no_context;
    channel_->release_source(queue.get_driver_handle());
    return status::ok;
}

status comp_channel::get_handle(HANDLE*& handle)
{
    if (!channel_)
        return status::no_context;
    handle = channel_->get_file();
    return status::ok;
}

status comp_channel::wait_event(cq& queue, event_request& request)
{
    uint32_t value = 0;
    if (!channel_ || channel_->park(queue.get_driver_handle(), request.overlapped, value) != 0)
        return status::no_context;
    request.value = value;
    return status::ok;
}

status comp_channel::flush()
{
    if (!channel_)
        return status::no_context;
    channel_->flush();
    return status::ok;
}

} // namespace qlam
