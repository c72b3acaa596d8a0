// The driver's overlapped event file, through which one object signals its next event.
#pragma once

#include "control_plane/dcmd/nibx.h"
#include "control_plane/dcmd/resource.h"

namespace dcmd {

class compchannel final : public resource {
public:
    explicit compchannel(nibx_context* context);
    ~compchannel() override;

    /// Makes `source` the object whose events the channel carries, and arms it.
    int request(nibx_obj* source);

    /// Asks for the source's next event on `overlapped`.
    int park(OVERLAPPED* overlapped, uint32_t& value);

    /// Cancels a pending event.
    void flush();

    /// Cancels a pending event and forgets the source, which may then be destroyed.
    void release_source();

    HANDLE* get_file() { return &file_; }
    bool is_broken() const { return broken_; }

private:
    HANDLE file_{};
    nibx_obj* armed_source_ = nullptr;
    bool broken_ = false;
};

} // namespace dcmd
