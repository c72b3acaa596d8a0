// An object on the adapter, made by a create command.
#pragma once

#include "control_plane/dcmd/nibx.h"
#include "control_plane/dcmd/resource.h"

#include <cstdint>
#include <span>

namespace dcmd {

/// A command and the room for its reply.
struct cmd_desc {
    std::span<const uint8_t> in;
    std::span<uint8_t> out;

    bool is_missing() const { return in.empty() || out.empty(); }
};

/// Runs a command that creates nothing. The adapter's own verdict is in the reply.
int run_command(nibx_context* context, const cmd_desc& desc);

class base_obj : public resource {
public:
    virtual int query(const cmd_desc& desc) = 0;
    virtual int modify(const cmd_desc& desc) = 0;
};

class obj final : public base_obj {
public:
    obj(nibx_context* context, const cmd_desc& desc);
    ~obj() override;

    /// The command itself names the object.
    int query(const cmd_desc& desc) override;
    int modify(const cmd_desc& desc) override;

    /// Returns the driver's result. The handle is forgotten whatever that is.
    int destroy();

    /// Null once the object is destroyed.
    nibx_obj* get_handle() const { return handle_; }

private:
    nibx_context* context_;
    nibx_obj* handle_ = nullptr;
};

} // namespace dcmd
