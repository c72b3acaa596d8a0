// The settings in the create command of a receive queue or a TIR, which a query reports in the same places.
#pragma once

#include "adapter/command.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace nibx {

class KeptContext {
public:
    /// Of the create command, and of the query's reply.
    static constexpr size_t command_size = 272;

    explicit KeptContext(const Command& create)
    {
        std::memcpy(bytes_.data(), create.bytes(start, bytes_.size()).data(), bytes_.size());
    }

    void reply(Command& query) const
    {
        std::memcpy(query.reply_bytes().data() + start, bytes_.data(), bytes_.size());
    }

private:
    static constexpr size_t start = 32;

    std::array<uint8_t, command_size - start> bytes_;
};

} // namespace nibx
