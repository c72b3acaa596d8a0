// Memory that the process and the adapter share: doorbell pages (UARs) and registered user memory.
#pragma once

#include "control_plane/dcmd/nibx.h"
#include "control_plane/dcmd/resource.h"

namespace dcmd {

class base_uar : public resource {};

class uar final : public base_uar {
public:
    uar(nibx_context* context, uint32_t flags);
    ~uar() override;

    void* get_page() const { return handle_->page; }
    uint32_t get_index() const { return handle_->index; }

private:
    nibx_uar* handle_ = nullptr;
};

struct umem_desc {
    void* address = nullptr;
    size_t size = 0;
    uint32_t access = 0;
};

class base_umem : public resource {};

class umem final : public base_umem {
public:
    umem(nibx_context* context, const umem_desc& desc);
    ~umem() override;

    /// The number by which commands name the memory.
    uint32_t get_id() const { return id_; }

private:
    nibx_umem* handle_ = nullptr;
    uint32_t id_ = 0;
};

} // namespace dcmd
