#include "device/device_collection.h"
#include "device/platform_services.h"
#include "rig/rig.h"

#include <gmock/gmock.h>

namespace kestrova::test {
namespace {

using platform::AdapterList;
using platform::NetworkComponent;
using testing::ElementsAre;

constexpr MacAddress first_mac{0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
constexpr MacAddress second_mac{0x02, 0x11, 0x22, 0x33, 0x44, 0x66};

class Discovery : public testing::Test {
protected:
    /// An adapter that the provider lists as well.
    platform::NetworkAdapter& add_port(uint32_t index, const std::string& name, const MacAddress& mac,
                                       const std::vector<std::string>& addresses)
    {
        rig.adapter.add_port(platform::ethernet_luid(index), name);
        return network.add_adapter(index, name, mac, addresses);
    }

    void set_serial_number(const std::string& adapter_name, const std::string& bytes)
    {
        bytes.copy(network.serial_numbers[adapter_name].bytes.data(), 64);
    }

    std::vector<NetworkComponent>& components() { return network.configuration.components; }

    Rig rig{{.start = false}};
    ScriptedNetwork& network = rig.network;
};

TEST(HostDiscovery, FindsTheLoopbackAddressWithNothingConfigured)
{
    Rig rig{{.host_network = true}};

    const auto device = find_device_by_ip("127.0.0.1");
    ASSERT_TRUE(device);
    EXPECT_EQ(device->vendor_id(), 0x4B56u);
    EXPECT_EQ(device->device_id(), 0x0A30u);
    EXPECT_EQ(device->port().serial_number, "");
    EXPECT_EQ(device->get_network_header_size(), 42);
    EXPECT_EQ(device_collection()->get_supported_devices().size(), 1u);

    MacAddress source = first_mac;
    MacAddress destination = first_mac;
    EXPECT_EQ(device->resolve_address(socket_address("127.0.0.1"), socket_address("239.1.2.3"), source,
                                      destination),
              0u);
    EXPECT_EQ(source, MacAddress{});
    EXPECT_EQ(destination, MacAddress{});
}

TEST_F(Discovery, GivesEachAddressOfAPortItsOwnDeviceAndAdapter)
{
    add_port(101, "media", first_mac, {"192.0.2.1", "192.0.2.2"});
    add_port(102, "spare", second_mac, {"192.0.2.2"});
    set_serial_number("{media}", "KV 0042 \t ");
    ASSERT_EQ(rig.start(), 0u);

    const auto first = find_device_by_ip("192.0.2.1");
    const auto second = find_device_by_ip("192.0.2.2");
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->adapter(), second->adapter());
    for (const auto& device : {first, second}) {
        EXPECT_EQ(device->port().friendly_name, "media");
        EXPECT_EQ(device->port().mac, first_mac);
        EXPECT_EQ(device->port().serial_number, "KV 0042");
    }
    EXPECT_TRUE(rig.log.has(LogLevel::debug, "IP addr: 192.0.2.2 was already collected, bypassing"));
    EXPECT_TRUE(rig.log.has(LogLevel::info, "192.0.2.2 was added to Device Collection [3]"));
    EXPECT_FALSE(find_device_by_ip("192.0.2.01"));
}

TEST_F(Discovery, ReadsASerialNumberWithoutATerminatorToItsEndAndNoFurther)
{
    add_port(101, "media", first_mac, {"192.0.2.1"});
    set_serial_number("{media}", std::string(64, 'S'));
    ASSERT_EQ(rig.start(), 0u);

    EXPECT_EQ(find_device_by_ip("192.0.2.1")->port().serial_number, std::string(64, 'S'));
}

TEST_F(Discovery, OpensAVlanThroughThePhysicalAdapterWithItsMac)
{
    add_port(100, "other", second_mac, {});
    add_port(101, "media", first_mac, {});
    network.add_adapter(102, "media.100", first_mac, {"192.0.2.1"}, 100);
    set_serial_number("{media}", "PHYSICAL");
    ASSERT_EQ(rig.start(), 0u);

    const auto device = find_device_by_ip("192.0.2.1");
    ASSERT_TRUE(device);
    EXPECT_EQ(get_vlan_by_ip("192.0.2.1"), 100);
    EXPECT_EQ(device->get_network_header_size(), 46);
    EXPECT_EQ(device->port().serial_number, "PHYSICAL");
    EXPECT_EQ(device->port().luid, 0x0006'0000'6600'0000u) << "routes are those of the VLAN's own interface";
    EXPECT_TRUE(rig.log.has(LogLevel::debug, "LUID 6000065000000 0x4b56/0xa30"));
    EXPECT_TRUE(rig.log.has(LogLevel::debug, "Interface is virtual! phGUID={media} ret=0"));

    EXPECT_EQ(get_vlan_by_ip("192.0.2.9"), 0);
    EXPECT_TRUE(rig.log.has(LogLevel::warning, "Adapter for 192.0.2.9 wasn't found"));
}

TEST_F(Discovery, ReadsAtMostFourDigitsOfAVlanId)
{
    const std::pair<const char*, uint16_t> cases[] = {{"4096", 4096}, {"4097", 0}, {"12345", 1234},
                                                      {" 7x", 7},     {"none", 0}, {"-5", 0}};
    uint32_t index = 100;
    for (const auto& each : cases) {
        ++index;
        add_port(index, "port" + std::to_string(index), first_mac, {"192.0.2." + std::to_string(index)});
        components().back().vlan_id_text = each.first;
    }
    ASSERT_EQ(rig.start(), 0u);

    index = 100;
    for (const auto& each : cases)
        EXPECT_EQ(find_device_by_ip("192.0.2." + std::to_string(++index))->port().vlan_id, each.second)
            << each.first;
    EXPECT_TRUE(rig.log.has(LogLevel::warning, "VlanId is out of range 4097, resetting"));
    EXPECT_EQ(rig.log.count("VlanId is out of range"), 2u);
}

TEST_F(Discovery, ServesAnAddressWhoseVlanIdHasNoTwelveBitIdUntagged)
{
    add_port(101, "media", first_mac, {});
    network.add_adapter(102, "media.4096", first_mac, {"192.0.2.1"}, 4096);
    ASSERT_EQ(rig.start(), 0u);

    const auto device = find_device_by_ip("192.0.2.1");
    ASSERT_TRUE(device);
    EXPECT_EQ(device->port().vlan_id, 4096);
    EXPECT_EQ(device->vlan_id(), 0);
    EXPECT_EQ(get_vlan_by_ip("192.0.2.1"), 0);
    EXPECT_EQ(device->get_network_header_size(), 42);
    EXPECT_TRUE(rig.log.has(LogLevel::warning, "VlanId 4096 has no 12-bit id, 192.0.2.1 is served untagged"));
    EXPECT_FALSE(rig.log.has(LogLevel::warning, "out of range"));
}

TEST_F(Discovery, KeepsAnAdapterThatIsDown)
{
    add_port(0x65, "media", first_mac, {"192.0.2.1"}).is_up = false;
    ASSERT_EQ(rig.start(), 0u);

    EXPECT_TRUE(find_device_by_ip("192.0.2.1"));
    EXPECT_TRUE(rig.log.has(LogLevel::warning, "Adapter media luidIdx 0x65 is not Up"));
}

TEST_F(Discovery, LeavesOutWhatItCannotMatchOrDescribeAndGoesOn)
{
    network.add_adapter(101, "foreign", second_mac, {"192.0.2.1"});
    network.add_adapter(102, "orphan", {0x02, 9, 9, 9, 9, 9}, {"192.0.2.2"}, 5);
    add_port(103, "mute", first_mac, {"192.0.2.3"});
    network.serial_numbers["{mute}"] = {platform::SerialNumberReply::Outcome::query_failed, 0x57, "path"};
    // Two adapters without a link-layer address have nothing in common.
    add_port(104, "bare", {}, {}).physical_address.clear();
    network.add_adapter(105, "tunnel", {}, {"192.0.2.5"}, 5).physical_address.clear();
    add_port(106, "good", first_mac, {"192.0.2.6"});
    ASSERT_EQ(rig.start(), 0u);

    for (const char* ip : {"192.0.2.1", "192.0.2.2", "192.0.2.3", "192.0.2.5"})
        EXPECT_FALSE(find_device_by_ip(ip)) << ip;
    EXPECT_TRUE(find_device_by_ip("192.0.2.6"));
    EXPECT_TRUE(rig.log.has(LogLevel::debug, "QLAM device with LUID 6000065000000 not found!"));
    EXPECT_EQ(rig.log.count("Physical adapter GUID wasn't found, bypassing"), 2u);
    EXPECT_TRUE(rig.log.has(LogLevel::error, "DeviceIoControl for path failed, error: 0x57"));
    EXPECT_TRUE(rig.log.has(LogLevel::error, "Can't determine adapter serial number, err=87"));
    EXPECT_EQ(rig.adapter.live_objects().at("context"), 2u) << "a dropped address gives its adapter back";
}

TEST_F(Discovery, GoesOnOrStopsAtAFaultyComponent)
{
    struct Case {
        NetworkComponent in_front;
        bool found;
        const char* line;
    };
    const Case cases[] = {
        {{.characteristics = 0x9, .open_key_error = 5}, true, "Adapter media vlanId 9"},
        {{.characteristics = 0x0, .open_key_error = 5}, true, "Adapter media vlanId 9"},
        {{.display_name = "odd", .has_key = false}, true, "OpenParamKey returned hKey NULL for device odd"},
        {{.display_name = "odd", .vlan_id_error = 0xEA},
         true,
         "VlanID RegGetValue failed for \"odd\", error: 0xea"},
        {{.open_key_error = 5}, false, "OpenParamKey failed: 5"},
        {{.luid_index_error = 2}, false, "RegQueryValueEx failed for NetLuidIndex: 2"},
    };
    components().emplace_back();
    add_port(101, "media", first_mac, {"192.0.2.1"});
    components().back().vlan_id_text = "9";

    for (const Case& each : cases) {
        SCOPED_TRACE(each.line);
        components().front() = each.in_front;
        rig.log.clear();
        ASSERT_EQ(rig.start(), 0u);
        EXPECT_EQ(find_device_by_ip("192.0.2.1") != nullptr, each.found);
        EXPECT_GE(rig.log.count(each.line), 1u);
        ASSERT_EQ(kvx_cleanup(), 0u);
    }
}

TEST_F(Discovery, NeedsNoNetworkConfigurationForTheLoopbackAddress)
{
    add_port(101, "media", first_mac, {"192.0.2.1"});
    network.configuration = {platform::ComponentList::Outcome::create_failed, 7, 8};
    ASSERT_EQ(rig.start(), 0u);

    EXPECT_TRUE(find_device_by_ip("127.0.0.1"));
    EXPECT_FALSE(find_device_by_ip("192.0.2.1"));
    EXPECT_TRUE(rig.log.has(LogLevel::error, "NetConfig create failed ret=7 err=8"));
    EXPECT_TRUE(rig.log.has(LogLevel::error, "NetConfig create and initialize failed ret=7 err=8"));
}

TEST_F(Discovery, AsksAgainWithTheBufferSizeThatTheHostWants)
{
    network.first_answers = {{AdapterList::Outcome::buffer_overflow, 111, 20000},
                             {AdapterList::Outcome::buffer_overflow, 111, 30000}};
    ASSERT_EQ(rig.start(), 0u);

    EXPECT_THAT(network.buffer_sizes(), ElementsAre(15360, 20000, 30000));
    EXPECT_TRUE(find_device_by_ip("127.0.0.1"));
}

TEST_F(Discovery, FailsStartUpWhenTheAdapterListCannotBeRead)
{
    const AdapterList overflow{AdapterList::Outcome::buffer_overflow, 111, 20000};
    network.first_answers = {overflow,
                             overflow,
                             overflow,
                             {AdapterList::Outcome::failed, 232},
                             {AdapterList::Outcome::out_of_memory}};

    for (const char* line :
         {"3 overflows, error: 0x6f", "0 overflows, error: 0xe8", "Memory allocation failed"}) {
        EXPECT_EQ(rig.start(), 28u);
        EXPECT_TRUE(rig.log.has(LogLevel::error, line));
        EXPECT_FALSE(device_collection());
    }
    EXPECT_EQ(rig.start(), 0u);
}

TEST_F(Discovery, FailsStartUpWithoutAProvider)
{
    rig.adapter.fail_calls_if([](const nibx::DriverCall&) { return true; });

    EXPECT_EQ(rig.start(), 28u);
    EXPECT_TRUE(rig.log.has(LogLevel::critical, "No QLAM Provider found"));
    EXPECT_TRUE(rig.log.has(LogLevel::critical, "QLAM provider was NOT loaded! ret=0x1c"));
}

TEST_F(Discovery, ResolvesTheDestinationOrTheGatewayInFrontOfIt)
{
    constexpr MacAddress untouched{9, 9, 9, 9, 9, 9};
    add_port(101, "media", first_mac, {"192.0.2.1"});
    network.neighbours["192.0.2.2"] = {.physical_address = {2, 0, 0, 0, 0, 2}};
    network.neighbours["192.0.2.3"] = {.error = 67};
    network.neighbours["192.0.2.4"] = {};
    network.neighbours["192.0.2.254"] = {.physical_address = {2, 0, 0, 0, 0, 254}};
    network.routes["203.0.113.1"] = {.next_hop = ipv4("192.0.2.254")};
    network.routes["203.0.113.2"] = {.error = 1231};
    ASSERT_EQ(rig.start(), 0u);

    const std::tuple<const char*, kvx_status_t, MacAddress> cases[] = {
        {"192.0.2.2", 0, {2, 0, 0, 0, 0, 2}},
        {"203.0.113.1", 0, {2, 0, 0, 0, 0, 254}},
        {"192.0.2.4", 0, untouched},
        {"192.0.2.3", 38, untouched},
        {"203.0.113.2", 38, untouched}};
    for (const auto& [ip, status, mac] : cases) {
        SCOPED_TRACE(ip);
        MacAddress source = untouched;
        MacAddress destination = untouched;
        EXPECT_EQ(find_device_by_ip("192.0.2.1")
                      ->resolve_address(socket_address("192.0.2.1"), socket_address(ip), source, destination),
                  status);
        EXPECT_EQ(source, status == 0 ? first_mac : untouched);
        EXPECT_EQ(destination, mac);
    }
    EXPECT_TRUE(rig.log.has(LogLevel::warning, "ret 67 mac len 0 error 67"));
    EXPECT_TRUE(rig.log.has(LogLevel::warning, "Failed find route to 203.0.113.2 (ret 1231): error 1231"));
}

} // namespace
} // namespace kestrova::test
