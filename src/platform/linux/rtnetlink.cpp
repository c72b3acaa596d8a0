#include "platform/linux/rtnetlink.h"

#include "platform/linux/file_descriptor.h"

#include <algorithm>
#include <cerrno>
#include <sys/socket.h>

namespace kestrova::platform::rtnetlink {
namespace {

using RawReply = Reply<std::vector<uint8_t>>;

RawReply failure()
{
    return {.error = static_cast<uint32_t>(errno)};
}

Bytes skip(Bytes bytes, size_t count)
{
    return bytes.subspan(std::min(count, bytes.size()));
}

bool send_request(int socket, uint16_t type, uint16_t flags, Bytes header, Bytes attributes)
{
    // The acknowledgement ends the answer to a single request, as NLMSG_DONE ends a table.
    const nlmsghdr head{.nlmsg_len = static_cast<uint32_t>(NLMSG_LENGTH(header.size() + attributes.size())),
                        .nlmsg_type = type,
                        .nlmsg_flags = static_cast<uint16_t>(flags | NLM_F_REQUEST | NLM_F_ACK)};
    std::vector<uint8_t> request(head.nlmsg_len);
    std::memcpy(request.data(), &head, sizeof head);
    std::copy(attributes.begin(), attributes.end(),
              std::copy(header.begin(), header.end(), request.begin() + sizeof head));
    return send(socket, request.data(), request.size(), 0) >= 0;
}

/// Adds the messages of one datagram to the reply. True when the reply is complete.
bool collect(Bytes datagram, RawReply& reply)
{
    while (const auto head = read<nlmsghdr>(datagram)) {
        if (head->nlmsg_len < sizeof(nlmsghdr) || head->nlmsg_len > datagram.size()) {
            reply.error = EMSGSIZE;
            return true;
        }
        const Bytes payload = datagram.first(head->nlmsg_len).subspan(sizeof(nlmsghdr));
        if (head->nlmsg_type == NLMSG_DONE || head->nlmsg_type == NLMSG_ERROR) {
            reply.error = static_cast<uint32_t>(-read<int>(payload).value_or(0));
            return true;
        }
        reply.messages.emplace_back(payload.begin(), payload.end());
        datagram = skip(datagram, NLMSG_ALIGN(head->nlmsg_len));
    }
    return false;
}

} // namespace

Bytes Attributes::find(uint16_t type) const
{
    Bytes rest = bytes_;
    while (const auto head = read<rtattr>(rest)) {
        if (head->rta_len < sizeof(rtattr) || head->rta_len > rest.size())
            break;
        if ((head->rta_type & NLA_TYPE_MASK) == type)
            return rest.first(head->rta_len).subspan(sizeof(rtattr));
        rest = skip(rest, RTA_ALIGN(head->rta_len));
    }
    return {};
}

std::string Attributes::text(uint16_t type) const
{
    const Bytes bytes = find(type);
    return {bytes.begin(), std::find(bytes.begin(), bytes.end(), 0)};
}

RawReply exchange(uint16_t type, uint16_t flags, Bytes header, Bytes attributes)
{
    // A socket for each request: no answer can be taken for another's, and threads share nothing.
    const FileDescriptor socket{::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)};
    if (!socket.is_open() || !send_request(socket.get(), type, flags, header, attributes))
        return failure();

    constexpr size_t longest_datagram = 64 * 1024;
    std::vector<uint8_t> buffer(longest_datagram);
    for (RawReply reply;;) {
        const ssize_t length = recv(socket.get(), buffer.data(), buffer.size(), 0);
        if (length < 0 && errno != EINTR)
            return failure();
        if (length > 0 && collect(Bytes{buffer}.first(static_cast<size_t>(length)), reply))
            return reply;
    }
}

} // namespace kestrova::platform::rtnetlink
