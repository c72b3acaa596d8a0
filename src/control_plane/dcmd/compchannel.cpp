#include "control_plane/dcmd/compchannel.h"

#include "control_plane/dcmd/error.h"
#include "control_plane/trace.h"
#include "platform/event_channel.h"

#include <algorithm>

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
    const bool known =
        std::find(armed_sources_.begin(), armed_sources_.end(), source) != armed_sources_.end();
    // Room first, so that a source is never armed without being noted. Throws std::bad_alloc.
    if (!known && armed_sources_.size() == armed_sources_.capacity())
        armed_sources_.reserve(std::max<size_t>(4, 2 * armed_sources_.size()));
    const int ret = nibx_overlapped_io_enable(source, completion_event);
    if (ret != 0) {
        QLAM_ERROR("io_enable ret = %d", ret);
        return DCMD_EIO;
    }
    QLAM_TRACE("overlapped_io_enable ret = %d", ret);
    if (!known)
        armed_sources_.push_back(source);
    return DCMD_EOK;
}

int compchannel::park(nibx_obj* source, OVERLAPPED* overlapped, uint32_t& value)
{
    if (std::find(armed_sources_.begin(), armed_sources_.end(), source) == armed_sources_.end())
        return DCMD_EINVAL;
    const int ret = nibx_overlapped_io_park(file_, source, completion_event, overlapped, &value);
    if (ret == NIBX_CHANNEL_BROKEN)
        broken_ = true;
    return ret == 0 ? DCMD_EOK : DCMD_EIO;
}

void compchannel::flush()
{
    for (nibx_obj* source : armed_sources_)
        nibx_overlapped_io_flush(source, completion_event);
}

void compchannel::release_source(nibx_obj* source)
{
    const auto found = std::find(armed_sources_.begin(), armed_sources_.end(), source);
    if (found == armed_sources_.end())
        return;
    nibx_overlapped_io_flush(source, completion_event);
    armed_sources_.erase(found);
}

} // namespace dcmd
