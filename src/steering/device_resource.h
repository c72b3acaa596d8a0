// A program on the adapter that belongs to a device as a whole, and that all of its receive streams share.
#pragma once

#include "device/device.h"

#include <kestrova/status.h>

#include <cstdint>
#include <memory>

namespace kestrova {

enum class ResourceType : int32_t { STEERING_LAYOUT = 0, FLEX_PARSER_LAYOUT = 1 };
enum class ConcreteType : uint32_t { ECPRI = 0, RTP_DYNAMIC_HDS = 1 };

// Found by fmt, so that both are logged as their numbers.

constexpr int32_t format_as(ResourceType type)
{
    return static_cast<int32_t>(type);
}

constexpr uint32_t format_as(ConcreteType type)
{
    return static_cast<uint32_t>(type);
}

struct DeviceResourceKey {
    ResourceType resource_type{};
    ConcreteType concrete_type{};
    /// For the resource's factory. It is not part of the resource's identity.
    uint64_t param = 0;
};

class DeviceResource {
public:
    DeviceResource(const DeviceResource&) = delete;
    DeviceResource& operator=(const DeviceResource&) = delete;
    virtual ~DeviceResource() = default;

    /// Builds the resource on the device, once. The destructor takes it away, however far this got.
    virtual kvx_status_t create() = 0;

protected:
    explicit DeviceResource(std::shared_ptr<Device> device) : device_{std::move(device)} {}

    Device& device() const { return *device_; }
    qlam::adapter& adapter() const { return *device_->adapter(); }

private:
    std::shared_ptr<Device> device_;
};

} // namespace kestrova
