// The doorbell page (UAR) that all queues of an adapter share.
#pragma once

#include "control_plane/dcmd/ctx.h"

#include <mutex>

namespace qlam {

/// What a queue knows of its doorbell page.
struct uar_info {
    void* page = nullptr;
    void* doorbell_register = nullptr;
    uint32_t index = 0;
};

/// Safe to use from several threads: streams of both directions create their queues at the same time.
class uar_collection {
public:
    explicit uar_collection(dcmd::ctx* ctx) : ctx_{ctx} {}
    ~uar_collection();

    /// The shared page, made on first need. Null when that fails; the next call then tries again.
    const dcmd::uar* get_uar();

private:
    std::mutex mutex_;
    dcmd::ctx* ctx_;
    std::unique_ptr<dcmd::uar> shared_;
    size_t users_ = 0; ///< All that there have been.
};

} // namespace qlam
