// Owners of the objects that a ring or a layout makes on a device.
#pragma once

#include "device/queue_records.h"

#include <kestrova/host.h>
#include <kestrova/status.h>

#include <cstdint>
#include <memory>
#include <utility>

namespace qlam {
class comp_channel;
}

namespace kestrova {

class Device;

/// Owns one object on a device, keeps that device alive, and reads like a pointer to the object's record.
/// It is empty until the Device fills it, and a failed operation leaves it as it was.
template <typename Record>
class DeviceObject {
public:
    using Releaser = kvx_status_t (*)(Device&, const Record&);

    DeviceObject() = default;
    DeviceObject(std::shared_ptr<Device> device, const Record& record, Releaser releaser)
        : device_{std::move(device)}, record_{record}, releaser_{releaser}
    {}
    DeviceObject(DeviceObject&& other) noexcept { swap(other); }
    DeviceObject& operator=(DeviceObject&& other) noexcept
    {
        DeviceObject{std::move(other)}.swap(*this);
        return *this;
    }
    ~DeviceObject() { release(); }

    explicit operator bool() const { return device_ != nullptr; }

    /// The record of an empty owner is all zero.
    Record& operator*() { return record_; }
    const Record& operator*() const { return record_; }
    Record* operator->() { return &record_; }
    const Record* operator->() const { return &record_; }

    /// Releases the object now, for a caller that wants the status. The owner is empty afterwards: an object
    /// that the adapter would not let go of stays with the device.
    kvx_status_t release()
    {
        if (!device_)
            return KVX_OK;
        const std::shared_ptr<Device> device = std::exchange(device_, nullptr);
        return releaser_(*device, std::exchange(record_, {}));
    }

private:
    void swap(DeviceObject& other) noexcept
    {
        std::swap(device_, other.device_);
        std::swap(record_, other.record_);
        std::swap(releaser_, other.releaser_);
    }

    std::shared_ptr<Device> device_;
    Record record_{};
    Releaser releaser_ = nullptr;
};

struct KeyRecord {
    uint32_t lkey = 0;
};

struct ChannelRecord {
    /// What the application waits on.
    HANDLE handle = nullptr;
    /// Shared with the queues that are bound to it.
    std::shared_ptr<qlam::comp_channel> channel;
};

struct TisRecord {
    uint32_t tisn = 0;
};

struct FlowRecord {
    uint64_t handle = 0;
};

struct ParserNodeRecord {
    uint32_t node_id = 0;
};

// Declare them in this order, after the memory that the keys cover: members die in reverse, and that is the
// order in which the adapter lets go of them.
using MemRegistration = DeviceObject<KeyRecord>;
using CompletionChannel = DeviceObject<ChannelRecord>;
using CompletionQueue = DeviceObject<kvx_cq>;
using Tis = DeviceObject<TisRecord>;
using SendQueue = DeviceObject<SqRecord>;
using ReceiveQueue = DeviceObject<RqRecord>;
using FlowRule = DeviceObject<FlowRecord>;
using ParserNode = DeviceObject<ParserNodeRecord>;

} // namespace kestrova
