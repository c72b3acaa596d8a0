// An open device: runs commands and makes every other driver resource.
#pragma once

#include "control_plane/dcmd/flow.h"
#include "control_plane/dcmd/memory.h"
#include "control_plane/dcmd/obj.h"

#include <memory>

namespace dcmd {

/// The factories return null on failure. What they make must be released before the context.
class base_ctx : public resource {
public:
    virtual int exec_cmd(std::span<const uint8_t> in, std::span<uint8_t> out) = 0;
    virtual std::unique_ptr<obj> create_obj(const cmd_desc& desc) = 0;
    virtual std::unique_ptr<uar> create_uar(uint32_t flags) = 0;
    virtual std::unique_ptr<umem> create_umem(const umem_desc& desc) = 0;
    virtual std::unique_ptr<flow> create_flow(const flow_desc& desc) = 0;
};

class ctx final : public base_ctx {
public:
    explicit ctx(const nibx_device_record& record);
    ~ctx() override;

    int exec_cmd(std::span<const uint8_t> in, std::span<uint8_t> out) override;
    std::unique_ptr<obj> create_obj(const cmd_desc& desc) override;
    std::unique_ptr<uar> create_uar(uint32_t flags) override;
    std::unique_ptr<umem> create_umem(const umem_desc& desc) override;
    std::unique_ptr<flow> create_flow(const flow_desc& desc) override;

    /// Maps the initialisation segment.
    int map_iseg();

    /// The initialisation segment; null until it is mapped.
    void* get_iseg() const { return iseg_; }

    nibx_context* get_handle() const { return handle_; }

private:
    nibx_context* handle_;
    void* iseg_ = nullptr;
};

} // namespace dcmd
