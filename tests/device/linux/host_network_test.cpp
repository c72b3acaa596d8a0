// Discovery, routes, neighbours and memberships on real interfaces.

#include "core/format_text.h"
#include "device/device_collection.h"
#include "device/flow_socket.h"
#include "rig/rig.h"
#include "support/linux/network_namespace.h"

#include <fcntl.h>
#include <fstream>
#include <gmock/gmock.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <thread>

namespace kestrova::test {
namespace {

constexpr MacAddress near_mac{0x02, 0, 0, 0, 0, 0x01};
constexpr MacAddress far_mac{0x02, 0, 0, 0, 0, 0x02};

int open_current_namespace()
{
    return open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
}

/// The test runs at the near end of a veth pair. The far end, in a namespace of its own, is also its gateway.
class OnAVethPair : public testing::Test {
protected:
    void SetUp() override
    {
        if (!near.is_entered())
            GTEST_SKIP() << "a network namespace needs root";
        make_far_end();
        ASSERT_TRUE(near.ip("address add 198.51.100.1/25 dev near0") &&
                    near.ip("address add 198.51.100.3/25 dev near0") && near.ip("link set near0 up") &&
                    near.ip("route add 198.51.100.128/25 via 198.51.100.2") &&
                    near.add_veth_pair("idle0", "idle1") && near.ip("address add 198.51.100.9/32 dev idle0"));

        rig.emplace(RigOptions{.env = {{"NIBX_INTERFACES", "near0"}}, .host_network = true});
        device = find_device_by_ip("198.51.100.1");
        ASSERT_TRUE(device);
    }

    void make_far_end()
    {
        const platform::FileDescriptor near_namespace{open_current_namespace()};
        const std::string path = format_text("/proc/{}/fd/{}", getpid(), near_namespace.get());
        const NetworkNamespace far;
        far_namespace.emplace(open_current_namespace());
        ASSERT_TRUE(
            far.ip(
                "link add far0 address 02:00:00:00:00:02 type veth peer name near0 address 02:00:00:00:00:01 netns " +
                path) &&
            far.ip("address add 198.51.100.2/25 dev far0") && far.ip("link set far0 up"));
    }

    std::optional<MacAddress> resolve(const std::string& ip)
    {
        MacAddress source{};
        MacAddress destination{};
        if (device->resolve_address(socket_address("198.51.100.1"), socket_address(ip), source,
                                    destination) != 0)
            return std::nullopt;
        EXPECT_EQ(source, near_mac);
        return destination;
    }

    NetworkNamespace near;
    std::optional<platform::FileDescriptor> far_namespace;
    std::optional<Rig> rig;
    std::shared_ptr<Device> device;
};

TEST_F(OnAVethPair, FindsTheAddressesOfTheNamedInterfaceOnly)
{
    const std::vector<SupportedDeviceInfo> ports = device_collection()->get_supported_devices();
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].interface_name, "near0");
    EXPECT_EQ(ports[0].mac, near_mac);
    EXPECT_EQ(ports[0].ip_addresses.size(), 2u);
    EXPECT_EQ(device->vlan_id(), 0);
    EXPECT_TRUE(rig->log.has(LogLevel::debug, "MTU: 1500"));

    const platform::InterfaceRow row = platform::host_network().read_interface(device->port().luid);
    EXPECT_EQ(row.name, "near0");
    EXPECT_EQ(platform::to_mac(row.physical_address), near_mac);
}

TEST_F(OnAVethPair, ResolvesNeighboursGatewaysGroupsAndItself)
{
    EXPECT_EQ(resolve("198.51.100.200"), far_mac);
    EXPECT_EQ(resolve("198.51.100.2"), far_mac);
    EXPECT_EQ(resolve("198.51.100.3"), near_mac);
    EXPECT_EQ(resolve("198.51.100.127"), (MacAddress{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_TRUE(resolve("239.1.2.3")) << "a group needs no route";
}

TEST_F(OnAVethPair, ResolvesANeighbourWithoutAnyPrivilege)
{
    std::thread{[&] {
        __user_cap_header_struct this_thread{.version = _LINUX_CAPABILITY_VERSION_3};
        __user_cap_data_struct none[2]{};
        ASSERT_EQ(syscall(SYS_capset, &this_thread, none), 0);
        EXPECT_EQ(resolve("198.51.100.2"), far_mac);
    }}.join();
}

TEST_F(OnAVethPair, GivesUpOnANeighbourThatIsSilentOrALinkThatIsDown)
{
    EXPECT_EQ(resolve("198.51.100.50"), std::nullopt);
    EXPECT_TRUE(rig->log.has(LogLevel::warning, "mac len 0 No route to host"));

    ASSERT_TRUE(near.ip("link set near0 down"));
    EXPECT_EQ(resolve("198.51.100.2"), std::nullopt);
    EXPECT_TRUE(rig->log.has(LogLevel::warning, "Failed find route to 198.51.100.2"));
}

TEST(FlowSocketOnLinux, RefusesAnAddressThatIsNotLocal)
{
    LogCapture log;
    EXPECT_EQ(FlowSocket{socket_address("203.0.113.77")}.connect(), 352u);
    EXPECT_TRUE(log.has(LogLevel::error, "error=99 failed binding to 203.0.113.77"));
}

TEST_F(OnAVethPair, HoldsTheMembershipOfAFlowForAsLongAsItsSocket)
{
    const auto source_filters = [] {
        std::ifstream file{"/proc/thread-self/net/mcfilter"};
        return std::string{std::istreambuf_iterator<char>{file}, {}};
    };
    {
        FlowSocket socket{socket_address("232.1.2.3", 5004), socket_address("198.51.100.1"),
                          ipv4("198.51.100.2")};
        ASSERT_EQ(socket.connect(), 0u);
        ASSERT_EQ(socket.join_mc(), 0u);
        EXPECT_THAT(source_filters(), testing::HasSubstr("near0 0xe8010203 0xc6336402"));
    }
    EXPECT_THAT(source_filters(), testing::Not(testing::HasSubstr("0xe8010203")));
}

} // namespace
} // namespace kestrova::test
