// How the adapter says no to a command or a driver call.
#pragma once

#include <cstdint>
#include <exception>
#include <string_view>

namespace nibx {

/// The status byte of a command's reply.
enum class Status : uint8_t {
    ok,
    bad_opcode,
    bad_parameter,
    /// The command names an object that does not exist.
    bad_resource,
    resource_busy,
    limit_exceeded,
    bad_state,
    bad_input_length,
    bad_output_length,
};

/// Thrown anywhere below an entry point, which turns it into a status and a syndrome or into a failed call.
class Refusal : public std::exception {
public:
    /// `reason` is a string literal.
    Refusal(Status status, const char* reason) : status_{status}, reason_{reason} {}

    Status status() const { return status_; }
    const char* what() const noexcept override { return reason_; }

    /// Tells the reasons of one status apart: the FNV-1a hash of the text.
    uint32_t syndrome() const
    {
        uint32_t hash = 0x811C9DC5;
        for (const char letter : std::string_view{reason_})
            hash = (hash ^ static_cast<uint8_t>(letter)) * 0x01000193;
        return hash;
    }

private:
    Status status_;
    const char* reason_;
};

inline void require(bool condition, Status status, const char* reason)
{
    if (!condition)
        throw Refusal{status, reason};
}

/// For the commonest refusal, a bad parameter.
inline void require(bool condition, const char* reason)
{
    require(condition, Status::bad_parameter, reason);
}

} // namespace nibx
