// An IPv4 datagram socket of the host's own network stack.
#pragma once

#include <kestrova/host.h>

#include <cstdint>

namespace kestrova::platform {

struct Membership {
    in_addr group{};
    /// 0 for any source.
    in_addr source{};
    in_addr interface_address{};
};

/// Each operation returns 0 or the host's error code.
class UdpSocket {
public:
    UdpSocket() = default;
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;
    ~UdpSocket() { close(); }

    int open();
    int allow_address_reuse();
    int bind(const sockaddr_in& address);
    int bound_address(sockaddr_in& address) const;
    int join(const Membership& membership);
    int leave(const Membership& membership);

private:
    static constexpr intptr_t not_open = -1;

    int change_membership(const Membership& membership, int any_source_option, int one_source_option);
    int set_option(int level, int option, const void* value, size_t size);
    void close();

    intptr_t handle_ = not_open;
};

} // namespace kestrova::platform
