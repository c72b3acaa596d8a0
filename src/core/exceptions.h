// The library's exceptions. The catch ladders of the exports turn them into status numbers.
#pragma once

#include <kestrova/status.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace kestrova {

class KestrovaException : public std::runtime_error {
public:
    KestrovaException(const std::string& message, kvx_status_t status)
        : std::runtime_error{message}, status_{status}
    {}

    kvx_status_t status() const { return status_; }

private:
    kvx_status_t status_;
};

/// The attributes of a stream contradict each other.
class ParamException : public KestrovaException {
public:
    explicit ParamException(const std::string& message) : KestrovaException{message, KVX_ERR_PARAM_2} {}
};

/// The adapter reported an error, or a queue was given what it cannot send.
class HwException : public KestrovaException {
public:
    using KestrovaException::KestrovaException;
};

/// The adapter is of a model that the library cannot drive.
class KestroDevNotSupp : public KestrovaException {
public:
    KestroDevNotSupp(const std::string& message, uint32_t vendor_id, uint32_t device_id)
        : KestrovaException{message, KVX_ERR_DEVICE_NOT_FOUND}, vendor_id_{vendor_id}, device_id_{device_id}
    {}

    uint32_t vendor_id() const { return vendor_id_; }
    uint32_t device_id() const { return device_id_; }

private:
    uint32_t vendor_id_;
    uint32_t device_id_;
};

class MemRegException : public KestrovaException {
public:
    MemRegException(const std::string& message, kvx_status_t status, const void* address, uint64_t length)
        : KestrovaException{message, status}, address_{address}, length_{length}
    {}

    const void* address() const { return address_; }
    uint64_t length() const { return length_; }

private:
    const void* address_;
    uint64_t length_;
};

/// A failure of rational arithmetic. It carries no status: the ladders take it for any standard exception.
class RationalE : public std::exception {
public:
    explicit RationalE(const char* message) : message_{message} {}

    const char* what() const noexcept override { return message_; }

private:
    const char* message_;
};

} // namespace kestrova
