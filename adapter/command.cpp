#include "adapter/command.h"

#include "adapter/completion_queue.h"
#include "adapter/memory_key.h"
#include "adapter/port.h"
#include "adapter/receive/receiver.h"
#include "adapter/send/send_queue.h"
#include "adapter/send/tis.h"

#include <algorithm>
#include <new>

namespace nibx {
namespace {

constexpr Field opcode_field{.byte = 0, .high = 31, .low = 16};

namespace reply_field {
constexpr Field status{.byte = 0, .high = 31, .low = 24};
constexpr Field syndrome{.byte = 4};
constexpr Field object_number{.byte = 8, .high = 23, .low = 0};
} // namespace reply_field

constexpr CommandType core_commands[] = {
    {.opcode = 0x0100, .in_length = 16, .out_length = 4112, .run = Capabilities::query},
    {.opcode = 0x0200, .in_length = 272, .has_tail = true, .create = create_object<MemoryKey>},
    {.opcode = 0x0400, .in_length = 272, .create = create_object<CompletionQueue>},
    {.opcode = 0x0816, .in_length = 16, .create = create_object<TransportDomain>},
    {.opcode = 0x0904, .in_length = 272, .create = create_object<SendQueue>},
    {.opcode = 0x0905, .in_length = 272, .run = SendQueue::modify},
    {.opcode = 0x0907, .in_length = 16, .out_length = 272, .run = SendQueue::query},
    {.opcode = 0x0912, .in_length = 192, .create = create_object<Tis>},
    {.opcode = 0x0915, .in_length = 16, .out_length = 176, .run = Tis::query},
};

const CommandType& find_type(uint32_t opcode)
{
    for (const auto table : {std::span<const CommandType>{core_commands}, receive_commands()}) {
        for (const CommandType& type : table) {
            if (type.opcode == opcode)
                return type;
        }
    }
    throw Refusal{Status::bad_opcode, "unknown opcode"};
}

void answer(Command& command, const Refusal& refusal)
{
    command.reply(reply_field::status, static_cast<uint32_t>(refusal.status()));
    command.reply(reply_field::syndrome, refusal.syndrome());
}

/// Checks what all commands have in common, and answers for a `handle` that refuses.
template <typename Handler>
decltype(auto) dispatch(std::span<const uint8_t> in, std::span<uint8_t> out, Handler handle)
{
    require(out.size() >= min_reply_length, Status::bad_output_length, "no room for a reply");
    std::fill(out.begin(), out.end(), 0);
    Command command{in, out};
    try {
        const CommandType& type = find_type(command.get(opcode_field));
        require(type.has_tail ? in.size() >= type.in_length : in.size() == type.in_length,
                Status::bad_input_length, "wrong command length");
        require(out.size() == type.out_length, Status::bad_output_length, "wrong reply length");
        return handle(type, command);
    } catch (const Refusal& refusal) {
        answer(command, refusal);
        throw;
    } catch (const std::bad_alloc&) {
        // Out of its own memory the adapter answers as hardware out of resources does, and the call fails.
        answer(command, Refusal{Status::limit_exceeded, "the adapter is out of memory"});
        throw;
    }
}

} // namespace

void run_command(Port& port, std::span<const uint8_t> in, std::span<uint8_t> out)
{
    dispatch(in, out, [&](const CommandType& type, Command& command) {
        require(type.run != nullptr, Status::bad_opcode, "the command creates an object");
        type.run(port, command);
    });
}

Object& run_create_command(Port& port, std::span<const uint8_t> in, std::span<uint8_t> out)
{
    return dispatch(in, out, [&](const CommandType& type, Command& command) -> Object& {
        require(type.create != nullptr, Status::bad_opcode, "the command creates no object");
        Object& object = port.objects().add(type.create(port, command));
        command.reply(reply_field::object_number, object.number());
        return object;
    });
}

} // namespace nibx
