// Named memory that other processes of the same user can open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace kestrova::platform {

/// "Local\NAME" on Windows and "/NAME" on Linux. The name goes when this object does, or at exit.
class SharedMemory {
public:
    enum class Failure { none, create, map };

    /// Makes a section of zeros and maps all of it.
    SharedMemory(const std::string& name, size_t size);
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;
    ~SharedMemory();

    Failure failure() const { return failure_; }

    /// The host's code for the failure.
    uint32_t error() const { return error_; }

    std::span<uint8_t> bytes() const { return bytes_; }

private:
    std::string host_name_;
    /// The section's handle, where the host needs one for the name to last.
    void* section_ = nullptr;
    std::span<uint8_t> bytes_;
    Failure failure_ = Failure::none;
    uint32_t error_ = 0;
};

} // namespace kestrova::platform
