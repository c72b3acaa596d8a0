// The root of every control-plane object, with the three commands that all of them are built on.
#pragma once

#include "control_plane/dcmd/ctx.h"
#include "control_plane/status.h"

#include <cstdint>
#include <memory>
#include <span>

namespace qlam {

class adapter;

/// Deleting an object destroys what it made on the adapter; that must happen before the adapter is deleted.
/// One thread at a time uses an object.
class obj {
public:
    /// The length of every command that modifies an object.
    static constexpr size_t modify_length = 272;

    explicit obj(dcmd::ctx* ctx) : ctx_{ctx} {}
    obj(const obj&) = delete;
    obj& operator=(const obj&) = delete;
    virtual ~obj() = default;

    /// The number by which the adapter knows the object; `invalid_id` until it is created.
    virtual status get_id(uint32_t& id) const;

    virtual dcmd::ctx* get_ctx() const { return ctx_; }

    /// Destroys the device object. A refusal by the driver is only traced.
    virtual status destroy();

    /// The driver's handle; null unless the object exists on the adapter.
    nibx_obj* get_driver_handle() const { return device_object_ ? device_object_->get_handle() : nullptr; }

    /// A failure leaves the object as it was.
    status create(std::span<const uint8_t> in, std::span<uint8_t> out);

    /// Both answer `invalid_id` for an object that was never created.
    status modify(std::span<const uint8_t, modify_length> in, std::span<uint8_t> out);
    status query(std::span<const uint8_t> in, std::span<uint8_t> out);

protected:
    bool has_device_object() const { return device_object_ != nullptr; }

    /// The id from the create reply; 0 before that.
    uint32_t object_id() const { return id_; }

private:
    status check_command(std::span<const uint8_t> in, std::span<uint8_t> out) const;

    dcmd::ctx* ctx_;
    std::unique_ptr<dcmd::obj> device_object_;
    uint32_t id_ = 0;
};

} // namespace qlam
