// Requests to the kernel's routing socket, and the attributes of its replies.
#pragma once

#include <cstdint>
#include <cstring>
#include <linux/rtnetlink.h>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kestrova::platform::rtnetlink {

using Bytes = std::span<const uint8_t>;

/// The record at the start of `bytes`, if they are long enough to hold one.
template <typename Record>
std::optional<Record> read(Bytes bytes)
{
    if (bytes.size() < sizeof(Record))
        return std::nullopt;
    Record record;
    std::memcpy(&record, bytes.data(), sizeof record);
    return record;
}

/// A view of a run of attributes. One that is absent reads as empty.
class Attributes {
public:
    explicit Attributes(Bytes bytes) : bytes_{bytes} {}

    Bytes find(uint16_t type) const;
    std::string text(uint16_t type) const;
    Attributes nested(uint16_t type) const { return Attributes{find(type)}; }

    template <typename Value>
    std::optional<Value> value(uint16_t type) const
    {
        return read<Value>(find(type));
    }

private:
    Bytes bytes_;
};

/// A message without its netlink header: the fixed record of its family, then attributes.
template <typename Header>
struct Message {
    Header header{};
    std::vector<uint8_t> attribute_bytes;

    Attributes attributes() const { return Attributes{attribute_bytes}; }

    template <typename Value>
    void add(uint16_t type, const Value& value)
    {
        static_assert(sizeof value % RTA_ALIGNTO == 0);
        const rtattr head{.rta_len = RTA_LENGTH(sizeof value), .rta_type = type};
        const size_t start = attribute_bytes.size();
        attribute_bytes.resize(start + head.rta_len);
        std::memcpy(&attribute_bytes[start], &head, sizeof head);
        std::memcpy(&attribute_bytes[start + sizeof head], &value, sizeof value);
    }
};

template <typename Element>
struct Reply {
    /// An errno value.
    uint32_t error = 0;
    std::vector<Element> messages;
};

Reply<std::vector<uint8_t>> exchange(uint16_t type, uint16_t flags, Bytes header, Bytes attributes);

/// Sends one request and collects all that answers it. With NLM_F_DUMP among the flags that is a whole table.
template <typename Header>
Reply<Message<Header>> ask(uint16_t type, uint16_t flags, const Message<Header>& request)
{
    static_assert(sizeof(Header) % NLMSG_ALIGNTO == 0);
    const Bytes fixed_part{reinterpret_cast<const uint8_t*>(&request.header), sizeof(Header)};
    const auto raw = exchange(type, flags, fixed_part, request.attribute_bytes);

    Reply<Message<Header>> reply{.error = raw.error};
    for (const std::vector<uint8_t>& payload : raw.messages) {
        if (const auto header = read<Header>(payload))
            reply.messages.push_back({*header, {payload.begin() + sizeof(Header), payload.end()}});
    }
    return reply;
}

} // namespace kestrova::platform::rtnetlink
