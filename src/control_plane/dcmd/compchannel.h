// The driver's overlapped event file, through which the objects that are bound to it signal their next event.
#pragma once

#include "control_plane/dcmd/nibx.h"
#include "control_plane/dcmd/resource.h"

#include <vector>

namespace dcmd {

class compchannel final : public resource {
public:
    explicit compchannel(nibx_context* context);
    ~compchannel() override;

    /// Adds `source` to the objects whose events the channel carries, and arms it.
    /// Throws std::bad_alloc when the source cannot be noted; nothing is armed then.
    int request(nibx_obj* source);

    /// Asks for the next event of `source`, one of the channel's, on `overlapped`.
    int park(nibx_obj* source, OVERLAPPED* overlapped, uint32_t& value);

    /// Cancels the pending events.
    void flush();

    /// Cancels a pending event and forgets the source, which may then be destroyed.
    void release_source(nibx_obj* source);

    HANDLE* get_file() { return &file_; }
    bool is_broken() const { return broken_; }

private:
    HANDLE file_{};
    /// The two paths of a stream share a channel, so that one wait serves both.
    std::vector<nibx_obj*> armed_sources_;
    bool broken_ = false;
};

} // namespace dcmd
