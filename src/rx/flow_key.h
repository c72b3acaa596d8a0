// What makes two receive flows the same flow, for the maps of a ring.
#pragma once

#include <kestrova/kestrova.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace kestrova {

/// The 64-bit FNV-1a hash of a value's bytes.
template <typename T>
constexpr uint64_t fnv1a(T value)
{
    uint64_t hash = 0xCBF2'9CE4'8422'2325;
    for (const uint8_t byte : std::bit_cast<std::array<uint8_t, sizeof(T)>>(value))
        hash = (hash ^ byte) * 0x100'0000'01B3;
    return hash;
}

// Reads only fields that SameFlow compares, as a hash map needs: equal flows must hash alike. The
// local port is left out, so flows that differ only there collide and are told apart by SameFlow.
struct RegularFlowHash {
    size_t operator()(const kvx_in_flow_attr& flow) const
    {
        constexpr uint64_t multiplier = 0x0CAE'E32A'7D4F'6A63;
        const uint64_t addresses =
            fnv1a(flow.local_addr.sin_addr.s_addr) + fnv1a(flow.remote_addr.sin_addr.s_addr);
        return fnv1a(addresses * multiplier + flow.flow_id + flow.remote_addr.sin_port);
    }
};

// Depends on the two addresses alone; flows that differ in ports or flow_id share one hash, and
// swapping the addresses does not change it.
struct DynamicHdsFlowHash {
    size_t operator()(const kvx_in_flow_attr& flow) const
    {
        return fnv1a(flow.remote_addr.sin_addr.s_addr) ^ fnv1a(flow.local_addr.sin_addr.s_addr);
    }
};

struct SameFlow {
    bool operator()(const kvx_in_flow_attr& a, const kvx_in_flow_attr& b) const
    {
        return same(a.local_addr, b.local_addr) && same(a.remote_addr, b.remote_addr) &&
               a.flow_id == b.flow_id;
    }

private:
    static bool same(const sockaddr_in& a, const sockaddr_in& b)
    {
        // The rest of sockaddr_in, such as its padding, does not take part.
        return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
    }
};

} // namespace kestrova
