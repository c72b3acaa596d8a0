#include "control_plane/dcmd/nibx.h"
#include "rig/rig.h"

#include <gmock/gmock.h>

namespace kestrova::test {
namespace {

using testing::ElementsAre;

const RigOptions verifying{.env = {{"KESTROVA_ENABLE_API_VERIFICATION", "1"}}};

std::vector<uint8_t> bytes_at(const void* start, size_t count)
{
    const auto* const bytes = static_cast<const uint8_t*>(start);
    return {bytes, bytes + count};
}

/// Beside the loopback port: one with two addresses, and a VLAN on top of it.
void start_with_a_media_port(Rig& rig)
{
    constexpr platform::MacAddress mac{2, 4, 6, 8, 10, 12};
    rig.adapter.add_port(platform::ethernet_luid(101), "media");
    rig.adapter.set_device_ids(0x4B56, 0x0A41, platform::ethernet_luid(101));
    rig.network.add_adapter(101, "media", mac, {"192.168.1.10", "192.168.1.11"});
    rig.network.add_adapter(102, "media.5", mac, {"192.168.5.10"}, 5);
    rig.network.serial_numbers["{media}"].bytes = {'K', 'V', '7'};
    ASSERT_EQ(rig.start(), 0u);
}

TEST(DeviceList, LegacyGroupsTheAddressesOfEachPort)
{
    Rig rig{{.start = false}};
    start_with_a_media_port(rig);
    const kvx_supported_device* devices = nullptr;
    size_t count = 0;
    ASSERT_EQ(kvx_get_supported_devices_list(&devices, &count), 0u);

    ASSERT_EQ(count, 3u);
    EXPECT_STREQ(devices[0].interface_name, "loopback");
    EXPECT_STREQ(devices[2].interface_name, "media.5");
    const kvx_supported_device& media = devices[1];
    EXPECT_STREQ(media.interface_name, "media");
    EXPECT_STREQ(media.serial_number, "KV7");
    EXPECT_EQ(media.device_id, 0x0A41u);
    EXPECT_THAT(bytes_at(media.mac_address, 6), ElementsAre(2, 4, 6, 8, 10, 12));
    ASSERT_EQ(media.ip_address_count, 2u);
    EXPECT_THAT(bytes_at(&media.ip_addresses[0], 20),
                ElementsAre(2, 0, 0, 0, 192, 168, 1, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(kvx_free_supported_devices_list(devices), 0u);
}

TEST(DeviceList, VersionedIsReadThroughAccessorsAndOutlivesTheLibrary)
{
    Rig rig{{.start = false}};
    start_with_a_media_port(rig);
    kvn_device_list* list = nullptr;
    ASSERT_EQ(kvn_get_device_list_v1(&list), 3u);
    ASSERT_EQ(kvn_cleanup_v1(), 0u);
    rig.log.install();

    EXPECT_EQ(kvn_get_device_count_v1(list), 3u);
    const kvn_device* media = kvn_get_device_v1(list, 1);
    EXPECT_STREQ(kvn_get_device_interface_name_v1(media), "media");
    EXPECT_STREQ(kvn_get_device_serial_number_v1(media), "KV7");
    EXPECT_EQ(kvn_get_device_id_v1(media), 0x0A41u);
    EXPECT_EQ(kvn_get_device_mac_address_v1(media)[5], 12);
    EXPECT_EQ(kvn_get_device_ip_count_v1(media), 2u);
    EXPECT_EQ(kvn_get_device_ip_address_v1(media, 1)->address.bytes[3], 11);

    EXPECT_EQ(kvn_get_device_v1(list, 3), nullptr);
    EXPECT_EQ(kvn_get_device_ip_address_v1(media, 2), nullptr);
    EXPECT_EQ(rig.log.count("Index out of range."), 2u);
    kvn_free_device_list_v1(list);
}

TEST(DeviceList, IsEmptyInTheLegacyFamilyAndNullInTheVersionedWithoutADevice)
{
    Rig rig{{.start = false}};
    rig.network.adapters.clear();
    ASSERT_EQ(rig.start(), 0u);

    const kvx_supported_device* devices = nullptr;
    size_t count = 9;
    EXPECT_EQ(kvx_get_supported_devices_list(&devices, &count), 0u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(kvx_free_supported_devices_list(devices), 0u);

    auto* list = reinterpret_cast<kvn_device_list*>(&count);
    EXPECT_EQ(kvn_get_device_list_v1(&list), 0u);
    EXPECT_EQ(list, nullptr);
    EXPECT_TRUE(rig.log.has(LogLevel::error, "Failed to query array of supported devices."));
}

TEST(DeviceExports, RefuseNullPointersWithVerificationOnOrOff)
{
    for (const bool verified : {false, true}) {
        SCOPED_TRACE(verified);
        Rig rig{verified ? verifying : RigOptions{}};
        const kvx_supported_device* devices = nullptr;
        kvn_device_iface iface{ipv4("127.0.0.1")};
        const sockaddr_in address = socket_address("127.0.0.1");
        kvn_device_capabilities caps{1};
        size_t count = 0;

        testing::internal::CaptureStderr();
        EXPECT_EQ(kvx_get_supported_devices_list(nullptr, &count), 351u);
        EXPECT_EQ(kvx_get_supported_devices_list(&devices, nullptr), 352u);
        EXPECT_EQ(kvx_free_supported_devices_list(nullptr), 351u);
        EXPECT_EQ(kvx_device_get_caps(iface.ip_addr, 1, nullptr), 353u);
        EXPECT_EQ(kvx_varn_set_pd(iface.ip_addr, nullptr), 352u);
        EXPECT_EQ(kvn_get_device_list_v1(nullptr), 0u);
        kvn_free_device_list_v1(nullptr);
        EXPECT_EQ(kvn_get_device_count_v1(nullptr), 0u);
        EXPECT_EQ(kvn_get_device_v1(nullptr, 0), nullptr);
        EXPECT_EQ(kvn_get_device_ip_address_v1(nullptr, 0), nullptr);
        EXPECT_EQ(kvn_get_device_id_v1(nullptr), 0xFFFFFFFFu);
        EXPECT_EQ(kvn_retrieve_device_iface_v1(nullptr, &address), 351u);
        EXPECT_EQ(kvn_retrieve_device_iface_v1(&iface, nullptr), 352u);
        EXPECT_EQ(kvn_enquire_device_capabilities_v1(nullptr, &caps), 351u);
        EXPECT_EQ(kvn_enquire_device_capabilities_v1(&iface, nullptr), 352u);
        const std::string reports = testing::internal::GetCapturedStderr();

        EXPECT_EQ(reports.find("Param (void*)num_devices can't be NULL") != std::string::npos, verified);
        EXPECT_EQ(rig.log.count("num_devices is null"), verified ? 0u : 1u);
    }
}

TEST(DeviceCapabilities, AllFiveAreGrantedWithoutOpeningTheDevice)
{
    Rig rig{verifying};
    kvx_device_caps caps{0xFF00};
    EXPECT_EQ(kvx_device_get_caps(ipv4("127.0.0.1"), 0x4000000F, &caps), 0u);
    EXPECT_EQ(caps.mask, 0x4000000Fu);

    kvn_device_iface iface{};
    const sockaddr_in address = socket_address("127.0.0.1");
    ASSERT_EQ(kvn_retrieve_device_iface_v1(&iface, &address), 0u);
    caps.mask = 0xF;
    EXPECT_EQ(kvn_enquire_device_capabilities_v1(&iface, &caps), 0u);
    EXPECT_EQ(caps.mask, 0xFu);
    EXPECT_EQ(rig.adapter.live_objects(nibx::Kind::protection_domain), 0u);
}

TEST(DeviceCapabilities, OneThatTheAdapterLacksIsTakenOutOfTheEnquiry)
{
    Rig rig{{.start = false}};
    rig.adapter.set_capability(nibx::CapabilityType::direct_placement, {0x004, 1, 1}, 0);
    ASSERT_EQ(rig.start(), 0u);

    const kvn_device_iface iface{ipv4("127.0.0.1")};
    kvn_device_capabilities caps{0x6};
    EXPECT_EQ(kvn_enquire_device_capabilities_v1(&iface, &caps), 0u);
    EXPECT_EQ(caps.mask, 0x2u);
}

TEST(DeviceCapabilities, UnknownDevicesAndBitsAreRefused)
{
    Rig rig{verifying};
    kvx_device_caps caps{};
    EXPECT_EQ(kvx_device_get_caps(ipv4("192.0.2.1"), 0x10, nullptr), 351u);
    EXPECT_TRUE(rig.log.has(LogLevel::error, "Device with ip 192.0.2.1 wasn't found in device collection"));
    for (const uint64_t mask :
         {uint64_t{0x10}, uint64_t{0x20000000}, uint64_t{0x80000000}, uint64_t{1} << 40})
        EXPECT_EQ(kvx_device_get_caps(ipv4("127.0.0.1"), mask, &caps), 352u) << mask;

    const std::tuple<const char*, uint64_t, kvx_status_t> enquiries[] = {
        {"127.0.0.1", 0, 352}, {"127.0.0.1", 16, 352}, {"0.0.0.0", 0, 351}, {"192.0.2.1", 1, 351}};
    for (const auto& [ip, mask, status] : enquiries) {
        const kvn_device_iface iface{ipv4(ip)};
        caps.mask = mask;
        EXPECT_EQ(kvn_enquire_device_capabilities_v1(&iface, &caps), status) << ip << ' ' << mask;
    }

    kvn_device_iface iface{};
    sockaddr_in wrong_family = socket_address("127.0.0.1");
    wrong_family.sin_family = AF_INET6;
    for (const sockaddr_in& address : {wrong_family, socket_address("0.0.0.0"), socket_address("192.0.2.1")})
        EXPECT_EQ(kvn_retrieve_device_iface_v1(&iface, &address), 352u);
    EXPECT_TRUE(rig.log.has(LogLevel::critical, "0.0.0.0 can't serve as a valid IP value for parameter ip"));
    EXPECT_TRUE(rig.log.has(LogLevel::error, "No attached device with IP 192.0.2.1 was found"));
}

/// The application's own way to the adapter.
nibx_context* open_first_device()
{
    int count = 0;
    nibx_device_entry* entries = nullptr;
    nibx_device_record record{};
    EXPECT_EQ(nibx_get_device_list(&count, &entries), 0);
    EXPECT_EQ(nibx_query_device(entries, &record), 0);
    nibx_free_device_list(entries);
    return nibx_open_device(&record);
}

TEST(ProtectionDomain, TheApplicationsIsAdoptedOnceAndStaysItsOwn)
{
    Rig rig;
    nibx_context* const context = open_first_device();
    ibv_pd* const domain = ibv_alloc_pd(context);
    ibv_pd* const other = ibv_alloc_pd(context);
    const in_addr loopback = ipv4("127.0.0.1");

    EXPECT_EQ(kvx_varn_set_pd(ipv4("192.0.2.1"), domain), 351u);
    EXPECT_EQ(kvx_varn_set_pd(loopback, domain), 0u);
    EXPECT_EQ(kvx_varn_set_pd(loopback, domain), 0u);
    EXPECT_EQ(kvx_varn_set_pd(loopback, other), 20u);
    EXPECT_TRUE(rig.log.has(LogLevel::error, "Failed set pd with status: 20"));

    uint8_t memory[64];
    uint32_t key = 0;
    EXPECT_EQ(kvx_register_memory(memory, sizeof memory, loopback, &key), 0u);
    EXPECT_EQ(rig.adapter.live_objects(nibx::Kind::protection_domain), 2u);

    EXPECT_EQ(kvx_cleanup(), 0u);
    EXPECT_EQ(ibv_dealloc_pd(domain), 0);
    EXPECT_EQ(ibv_dealloc_pd(other), 0);
    nibx_close_device(context);
}

} // namespace
} // namespace kestrova::test
