#include "platform/network.h"

#include "platform/linux/file_descriptor.h"
#include "platform/linux/rtnetlink.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <net/if.h>
#include <system_error>
#include <thread>

namespace kestrova::platform {
namespace {

using namespace std::chrono_literals;
using rtnetlink::ask;
using Link = rtnetlink::Message<ifinfomsg>;
using NeighbourEntry = rtnetlink::Message<ndmsg>;

int interface_index(uint64_t luid)
{
    return static_cast<int>(luid_index(luid));
}

PhysicalAddress physical_address_of(rtnetlink::Bytes bytes)
{
    return {bytes.begin(), bytes.end()};
}

std::string sysfs_path(const std::string& interface_name, const char* file)
{
    return "/sys/class/net/" + interface_name + "/" + file;
}

/// 0 for a link that is down or has no speed.
uint64_t link_speed(const std::string& interface_name)
{
    int megabits = 0;
    std::ifstream{sysfs_path(interface_name, "speed")} >> megabits;
    return static_cast<uint64_t>(std::max(megabits, 0)) * 1'000'000;
}

rtnetlink::Reply<Link> list_links()
{
    return ask(RTM_GETLINK, NLM_F_DUMP, Link{});
}

NetworkAdapter adapter_of(const Link& link)
{
    const rtnetlink::Attributes attributes = link.attributes();
    const std::string name = attributes.text(IFLA_IFNAME);
    const uint64_t speed = link_speed(name);
    return {.luid = ethernet_luid(static_cast<uint32_t>(link.header.ifi_index)),
            .name = name,
            .friendly_name = name,
            .physical_address = physical_address_of(attributes.find(IFLA_ADDRESS)),
            .mtu = attributes.value<uint32_t>(IFLA_MTU).value_or(0),
            .is_up = (link.header.ifi_flags & IFF_RUNNING) != 0,
            .is_loopback = (link.header.ifi_flags & IFF_LOOPBACK) != 0,
            .transmit_link_speed = speed,
            .receive_link_speed = speed};
}

NetworkComponent component_of(const Link& link)
{
    NetworkComponent component{.characteristics = NetworkComponent::physical_flag,
                               .display_name = link.attributes().text(IFLA_IFNAME),
                               .luid_index = static_cast<uint32_t>(link.header.ifi_index)};
    const rtnetlink::Attributes info = link.attributes().nested(IFLA_LINKINFO);
    if (info.text(IFLA_INFO_KIND) == "vlan") {
        component.characteristics = NetworkComponent::virtual_flag;
        if (const auto id = info.nested(IFLA_INFO_DATA).value<uint16_t>(IFLA_VLAN_ID))
            component.vlan_id_text = std::to_string(*id);
    }
    return component;
}

/// ENOENT while the host has no usable entry for the neighbour.
Neighbour known_neighbour(int index, in_addr address)
{
    constexpr uint16_t usable = NUD_REACHABLE | NUD_STALE | NUD_DELAY | NUD_PROBE | NUD_NOARP | NUD_PERMANENT;
    const auto table = ask(RTM_GETNEIGH, NLM_F_DUMP, NeighbourEntry{{.ndm_family = AF_INET}});
    if (table.error != 0)
        return {.error = table.error};
    for (const NeighbourEntry& entry : table.messages) {
        if (entry.header.ndm_ifindex == index && (entry.header.ndm_state & usable) != 0 &&
            entry.attributes().value<uint32_t>(NDA_DST) == address.s_addr)
            return {.physical_address = physical_address_of(entry.attributes().find(NDA_LLADDR))};
    }
    return {.error = ENOENT};
}

/// The way to start ARP that needs no privilege: an empty datagram to the neighbour's discard port.
uint32_t send_to_discard_port(int index, in_addr address)
{
    constexpr uint16_t discard_port = 9;
    const sockaddr_in target{.sin_family = AF_INET, .sin_port = htons(discard_port), .sin_addr = address};
    const uint32_t outgoing = htonl(static_cast<uint32_t>(index));
    const FileDescriptor socket{::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
    const bool sent = socket.is_open() &&
                      setsockopt(socket.get(), IPPROTO_IP, IP_UNICAST_IF, &outgoing, sizeof outgoing) == 0 &&
                      sendto(socket.get(), "", 0, MSG_DONTROUTE, reinterpret_cast<const sockaddr*>(&target),
                             sizeof target) == 0;
    return sent ? 0 : static_cast<uint32_t>(errno);
}

uint32_t solicit_neighbour(int index, in_addr address)
{
    NeighbourEntry request{{.ndm_family = AF_INET, .ndm_ifindex = index, .ndm_flags = NTF_USE}};
    request.add(NDA_DST, address);
    const uint32_t error = ask(RTM_NEWNEIGH, NLM_F_CREATE, request).error;
    return error == EPERM ? send_to_discard_port(index, address) : error;
}

Neighbour await_neighbour(int index, in_addr address)
{
    // As long as the kernel tries by default: three requests, a second apart.
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    for (auto pause = 1ms;; pause = std::min(2 * pause, 50ms)) {
        Neighbour neighbour = known_neighbour(index, address);
        if (neighbour.error != ENOENT)
            return neighbour;
        if (std::chrono::steady_clock::now() >= deadline)
            return {.error = EHOSTUNREACH};
        std::this_thread::sleep_for(pause);
    }
}

class LinuxNetwork final : public NetworkInventory {
public:
    AdapterList list_adapters(size_t /*buffer_size*/) const override
    {
        const auto links = list_links();
        const auto addresses = ask(RTM_GETADDR, NLM_F_DUMP, rtnetlink::Message<ifaddrmsg>{{AF_INET}});
        if (const uint32_t error = links.error != 0 ? links.error : addresses.error)
            return {.outcome = AdapterList::Outcome::failed, .error = error};

        AdapterList list;
        for (const Link& link : links.messages) {
            NetworkAdapter& adapter = list.adapters.emplace_back(adapter_of(link));
            for (const auto& entry : addresses.messages) {
                const auto address = entry.attributes().value<in_addr>(IFA_LOCAL);
                // "ip address add ... autojoin" lists multicast groups among the addresses.
                if (address && entry.header.ifa_index == luid_index(adapter.luid) &&
                    !IN_MULTICAST(ntohl(address->s_addr)))
                    adapter.addresses.push_back(*address);
            }
        }
        return list;
    }

    ComponentList list_components() const override
    {
        const auto links = list_links();
        if (links.error != 0)
            return {ComponentList::Outcome::create_failed, links.error, links.error};
        ComponentList list;
        for (const Link& link : links.messages)
            list.components.push_back(component_of(link));
        return list;
    }

    InterfaceRow read_interface(uint64_t luid) const override
    {
        const auto reply = ask(RTM_GETLINK, 0, Link{{.ifi_index = interface_index(luid)}});
        if (reply.messages.empty())
            return {.error = reply.error != 0 ? reply.error : ENODEV};
        const rtnetlink::Attributes attributes = reply.messages.front().attributes();
        return {.name = attributes.text(IFLA_IFNAME),
                .physical_address = physical_address_of(attributes.find(IFLA_ADDRESS))};
    }

    SerialNumberReply query_serial_number(const std::string& adapter_name) const override
    {
        SerialNumberReply reply{.path = sysfs_path(adapter_name, "device/serial_number")};
        std::string line;
        std::ifstream file{reply.path};
        std::getline(file, line);
        line.copy(reply.bytes.data(), reply.bytes.size());
        return reply;
    }

    Route find_route(uint64_t luid, in_addr source, in_addr destination) const override
    {
        if (IN_MULTICAST(ntohl(destination.s_addr)))
            return {};
        rtnetlink::Message<rtmsg> request{{.rtm_family = AF_INET, .rtm_dst_len = 32, .rtm_src_len = 32}};
        request.add(RTA_DST, destination);
        request.add(RTA_SRC, source);
        request.add(RTA_OIF, interface_index(luid));
        const auto reply = ask(RTM_GETROUTE, 0, request);
        if (reply.messages.empty())
            return {.error = reply.error != 0 ? reply.error : ENETUNREACH};
        return {.next_hop =
                    reply.messages.front().attributes().value<in_addr>(RTA_GATEWAY).value_or(in_addr{})};
    }

    Neighbour resolve_neighbour(uint64_t luid, in_addr address) const override
    {
        if (IN_MULTICAST(ntohl(address.s_addr)))
            return {};
        const int index = interface_index(luid);
        if (Neighbour neighbour = known_neighbour(index, address); neighbour.error != ENOENT)
            return neighbour;
        if (std::optional<PhysicalAddress> own = own_physical_address(address))
            return {.physical_address = std::move(*own)};
        if (const uint32_t error = solicit_neighbour(index, address))
            return {.error = error};
        return await_neighbour(index, address);
    }

    std::string error_text(uint32_t error) const override
    {
        return std::generic_category().message(static_cast<int>(error));
    }

private:
    /// The kernel does not answer its own ARP requests, so one port of this host cannot ask for another.
    std::optional<PhysicalAddress> own_physical_address(in_addr address) const
    {
        for (const NetworkAdapter& adapter : list_adapters(0).adapters) {
            for (const in_addr& own : adapter.addresses) {
                if (own.s_addr == address.s_addr)
                    return adapter.physical_address;
            }
        }
        return std::nullopt;
    }
};

} // namespace

const NetworkInventory& host_network()
{
    static const LinuxNetwork network;
    return network;
}

} // namespace kestrova::platform
