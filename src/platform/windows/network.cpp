#include "platform/network.h"

#include "platform/windows/handle.h"
#include "platform/windows/network_components.h"
#include "platform/windows/text.h"

#include <algorithm>
#include <iphlpapi.h>
#include <new>
#include <objbase.h>

namespace kestrova::platform {
namespace {

/// IOCTL_NDIS_QUERY_GLOBAL_STATS.
constexpr DWORD query_global_stats = 0x170002;
/// The adapter driver's own object, in the range that NDIS leaves to vendors.
constexpr DWORD serial_number_oid = 0xFF4B5601;

template <size_t Capacity>
PhysicalAddress physical_address_of(const unsigned char (&bytes)[Capacity], ULONG length)
{
    return {bytes, bytes + std::min<size_t>(length, Capacity)};
}

SOCKADDR_INET socket_address_of(in_addr address)
{
    SOCKADDR_INET result{};
    result.Ipv4.sin_family = AF_INET;
    result.Ipv4.sin_addr = address;
    return result;
}

std::string guid_text(const GUID& guid)
{
    wchar_t text[sizeof "{00000000-0000-0000-0000-000000000000}"]{};
    StringFromGUID2(guid, text, static_cast<int>(std::size(text)));
    return narrow(text);
}

NetworkAdapter adapter_of(const IP_ADAPTER_ADDRESSES& entry)
{
    NetworkAdapter adapter{.luid = entry.Luid.Value,
                           .name = entry.AdapterName,
                           .friendly_name = narrow(entry.FriendlyName),
                           .physical_address =
                               physical_address_of(entry.PhysicalAddress, entry.PhysicalAddressLength),
                           .mtu = entry.Mtu,
                           .is_up = entry.OperStatus == IfOperStatusUp,
                           .is_loopback = entry.IfType == IF_TYPE_SOFTWARE_LOOPBACK,
                           .transmit_link_speed = entry.TransmitLinkSpeed,
                           .receive_link_speed = entry.ReceiveLinkSpeed};
    for (const auto* unicast = entry.FirstUnicastAddress; unicast; unicast = unicast->Next)
        adapter.addresses.push_back(
            reinterpret_cast<const sockaddr_in*>(unicast->Address.lpSockaddr)->sin_addr);
    return adapter;
}

class WindowsNetwork final : public NetworkInventory {
public:
    AdapterList list_adapters(size_t buffer_size) const override
    {
        using Outcome = AdapterList::Outcome;

        const std::unique_ptr<uint8_t[]> buffer{new (std::nothrow) uint8_t[buffer_size]};
        if (!buffer)
            return {Outcome::out_of_memory};
        auto* const first = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.get());
        auto size = static_cast<ULONG>(buffer_size);
        const ULONG error = GetAdaptersAddresses(AF_INET, GAA_FLAG_INCLUDE_PREFIX, nullptr, first, &size);
        if (error == ERROR_BUFFER_OVERFLOW)
            return {Outcome::buffer_overflow, error, size};
        if (error != ERROR_SUCCESS)
            return {Outcome::failed, error};

        AdapterList list;
        for (const auto* entry = first; entry; entry = entry->Next)
            list.adapters.push_back(adapter_of(*entry));
        return list;
    }

    ComponentList list_components() const override { return read_network_components(); }

    InterfaceRow read_interface(uint64_t luid) const override
    {
        MIB_IF_ROW2 row{};
        row.InterfaceLuid.Value = luid;
        if (const DWORD error = GetIfEntry2(&row))
            return {.error = error};
        return {.name = guid_text(row.InterfaceGuid),
                .physical_address = physical_address_of(row.PhysicalAddress, row.PhysicalAddressLength)};
    }

    SerialNumberReply query_serial_number(const std::string& adapter_name) const override
    {
        using Outcome = SerialNumberReply::Outcome;

        SerialNumberReply reply{.path = R"(\\.\)" + adapter_name};
        const std::wstring wide_path{reply.path.begin(), reply.path.end()};
        HANDLE opened =
            CreateFileW(wide_path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (opened == INVALID_HANDLE_VALUE)
            return {Outcome::open_failed, GetLastError(), reply.path};
        const Handle device{opened};

        DWORD oid = serial_number_oid;
        DWORD returned = 0;
        if (!DeviceIoControl(device.get(), query_global_stats, &oid, sizeof oid, reply.bytes.data(),
                             static_cast<DWORD>(reply.bytes.size()), &returned, nullptr))
            return {Outcome::query_failed, GetLastError(), reply.path};
        return reply;
    }

    Route find_route(uint64_t luid, in_addr source, in_addr destination) const override
    {
        NET_LUID outgoing{.Value = luid};
        const SOCKADDR_INET from = socket_address_of(source);
        const SOCKADDR_INET to = socket_address_of(destination);
        MIB_IPFORWARD_ROW2 route{};
        SOCKADDR_INET best_source{};
        if (const DWORD error = GetBestRoute2(&outgoing, 0, &from, &to, 0, &route, &best_source))
            return {.error = error};
        return {.next_hop = route.NextHop.Ipv4.sin_addr};
    }

    Neighbour resolve_neighbour(uint64_t luid, in_addr address) const override
    {
        MIB_IPNET_ROW2 row{};
        row.Address = socket_address_of(address);
        row.InterfaceLuid.Value = luid;
        const DWORD error = ResolveIpNetEntry2(&row, nullptr);
        return {error, physical_address_of(row.PhysicalAddress, row.PhysicalAddressLength)};
    }

    std::string error_text(uint32_t error) const override
    {
        // The width mask turns the line breaks of the system's text into blanks.
        constexpr DWORD flags =
            FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK;
        wchar_t text[512];
        const DWORD length = FormatMessageW(flags, nullptr, error, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                            text, static_cast<DWORD>(std::size(text)), nullptr);
        return narrow({text, length});
    }
};

} // namespace

const NetworkInventory& host_network()
{
    static const WindowsNetwork network;
    return network;
}

} // namespace kestrova::platform
