// One device command as its handler sees it, and the form in which handlers are listed.
#pragma once

#include "adapter/object.h"
#include "util/field.h"

#include <cstdint>
#include <memory>
#include <span>

namespace nibx {

using kestrova::Field;
using kestrova::Field64;

class Port;

/// Reading past the end of the input is refused. The reply starts out zeroed.
class Command {
public:
    explicit Command(std::span<const uint8_t> in, std::span<uint8_t> out = {}) : in_{in}, out_{out} {}

    size_t size() const { return in_.size(); }

    std::span<const uint8_t> bytes(size_t offset, size_t length) const
    {
        require(offset <= in_.size() && length <= in_.size() - offset, Status::bad_input_length,
                "the command is too short");
        return in_.subspan(offset, length);
    }

    uint32_t get(Field field) const { return get_field(bytes(0, field.byte + sizeof(uint32_t)), field); }
    uint64_t get(Field64 field) const { return get_field(bytes(0, field.byte + sizeof(uint64_t)), field); }

    void reply(Field field, uint32_t value) { set_field(out_, field, value); }
    std::span<uint8_t> reply_bytes() const { return out_; }

private:
    std::span<const uint8_t> in_;
    std::span<uint8_t> out_;
};

/// A row of the dispatch table. Handlers run under the port's lock, once both lengths are found right, and
/// throw Refusal to say no.
struct CommandType {
    uint16_t opcode;
    /// The input has exactly this length, or at least this length when it `has_tail`.
    size_t in_length;
    size_t out_length = 16;
    bool has_tail = false;

    /// For a command of nibx_obj_create. The dispatcher keeps the object and replies with its number.
    std::unique_ptr<Object> (*create)(Port&, Command&) = nullptr;
    /// For a command of nibx_cmd.
    void (*run)(Port&, Command&) = nullptr;
};

/// The `create` handler of a class that is constructed from its command.
template <typename T>
std::unique_ptr<Object> create_object(Port& port, Command& command)
{
    return std::make_unique<T>(port, command);
}

/// A shorter reply cannot hold a status and a syndrome.
constexpr size_t min_reply_length = 16;

/// Runs a command of nibx_cmd. A refusal is written into `out` and thrown on.
void run_command(Port& port, std::span<const uint8_t> in, std::span<uint8_t> out);

/// The same for a command of nibx_obj_create.
Object& run_create_command(Port& port, std::span<const uint8_t> in, std::span<uint8_t> out);

} // namespace nibx
