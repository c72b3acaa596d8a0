#include "control_plane/dcmd/compchannel.h"

#include "control_plane/dcmd/error.h"
#include "control_plane/trace.h"
#include "platform/event_channel.h"

namespace dcmd {
namespace {

constexpr uint32_t completion_event = 0;

} // namespace

compchannel::compchannel(nibx_context* context)
{
    if (const int ret = nibx_overlapped_file_open(context, &file_); ret != 0) {
        QLAM_ERROR("overlapped_file_open failed ret=0x%x", ret);
        throw DCMD_ENOTSUP;
    }
    QLAM_TRACE("overlapped file handle %p", file_);
}

compchannel::~compchannel()
{
    flush();
    kestrova::platform::close_event_channel(file_);
}

int compchannel::request(nibx_obj* source)
{
    if (!source) {
        QLAM_ERROR("event src obj is missing");
        return DCMD_EINVAL;
    }
    const int ret = nibx_overlapped_io_enable(source, completion_event);
    if (ret != 0) {
        QLAM_ERROR("io_enable ret = %d", ret);
        return DCMD_EIO;
    }
    QLAM_TRACE("overlapped_io_enable ret = %d", ret);
    armed_source_ = source;
    return DCMD_EOK;
}

int compchannel::park(OVERLAPPED* overlapped, uint32_t& value)
{
    if (!armed_source_)
        return DCMD_EINVAL;
    const int ret = nibx_overlapped_io_park(file_, armed_source_, completion_event, overlapped, &value);
    if (ret == NIBX_CHANNEL_BROKEN)
        broken_ = true;
    return ret == 0 ? DCMD_EOK : DCMD_EIO;
}

void compchannel::flush()
{
    if (armed_source_)
        nibx_overlapped_io_flush(armed_source_, completion_event);
}

void compchannel::release_source()
{
    flush();
    armed_source_ = nullptr;
}

} // namespace dcmd
