// One local IPv4 address of an adapter port. It owns the port's adapter and every object made on it, and may
// be used from several threads at once.
#pragma once

#include "device/cq_moderation.h"
#include "device/device_object.h"
#include "device/mac_address.h"
#include "device/object_map.h"
#include "util/udp_headers.h"

#include <kestrova/device.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace qlam {
class adapter;
class cq;
class mkey;
class parser_graph_node;
class rq;
class tis;
struct adapter_hca_capabilities;
struct parser_graph_node_attr;
struct pattern_mkey_attr;
} // namespace qlam

namespace kestrova {

/// What discovery learned about a port.
struct PortDescription {
    /// Of the address's own interface, which may be a VLAN on top of the port.
    uint64_t luid = 0;
    bool is_loopback = false;
    std::string friendly_name;
    std::string serial_number;
    MacAddress mac{};
    /// As the host gave it, up to 4096; 0 for none. What goes on the wire is Device::vlan_id().
    uint16_t vlan_id = 0;
    uint32_t vendor_id = 0;
    uint32_t device_id = 0;
};

/// One member of a pattern key.
struct pattern_entry {
    uint32_t key = 0;
    uint64_t address = 0;
    uint64_t length = 0;
    /// From one block of this member to its next.
    uint16_t stride_size = 0;
    /// The member's bytes in each repetition.
    uint16_t byte_count = 0;
};

/// The key that swallows the bytes which a pattern has no use for.
struct ReservedKey {
    uint32_t lkey = 0;
    uint64_t address = 0;
    uint32_t length = 0;
};

struct SendRate {
    uint32_t rate_kbps = 0;
    uint16_t typical_packet_size = 0;
    /// Bytes.
    uint32_t burst_size = 0;
};

struct StridingRqAttributes {
    uint16_t stride_size = 0;
    uint32_t strides_per_wqe = 0;
    uint32_t cqn = 0;
    /// Rounded up to a power of two.
    uint32_t wqe_count = 0;
};

struct DppRqAttributes {
    uint16_t stride_size = 0;
    uint32_t stride_count = 0;
    uint32_t cqn = 0;
    uint8_t wire_protocol = 0;
    /// The key of the memory that packets are placed in.
    uint32_t lkey = 0;
    uint16_t scatter_offset = 0;
};

/// Every rule in the adapter's root table has it, so that a packet which two of them match reaches both
/// streams.
constexpr uint16_t root_rule_priority = 3;

/// Addresses and port are in network byte order, as they stand in a socket address.
struct FlowRuleAttributes {
    in_addr local_address{};
    /// 0 for any source.
    in_addr remote_address{};
    uint16_t local_port = 0;
    /// The flow tag; 0 for none.
    uint32_t flow_id = 0;
    uint32_t rqn = 0;
};

/// Always held by a shared pointer. Whatever is made on it comes with an owner (see device_object.h) that
/// calls the matching destroy operation.
class Device : public std::enable_shared_from_this<Device> {
public:
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;
    virtual ~Device();

    /// Discovery completes the device with these two before anyone else sees it.
    void set_port(PortDescription port) { port_ = std::move(port); }
    void set_adapter(std::unique_ptr<qlam::adapter> adapter);

    /// Dotted text.
    const std::string& ip() const { return ip_; }
    const PortDescription& port() const { return port_; }
    /// The 12-bit id of the address's VLAN; 0 for none. The host's value may be 4096, whose id is 0: the
    /// address is then served untagged, since a tag would carry the drop-eligible bit and VLAN 0. Tags,
    /// header sizes and matches all take the id from here.
    uint16_t vlan_id() const { return port_.vlan_id & vlan_id_mask; }
    uint32_t vendor_id() const { return port_.vendor_id; }
    uint32_t device_id() const { return port_.device_id; }
    qlam::adapter* adapter() const { return adapter_.get(); }

    /// Opens the device. Everyone who needs it open calls this; the costly steps are taken once.
    virtual kvx_status_t init(bool open);

    /// Makes the adapter use the application's protection domain. It is too late once the device is open.
    kvx_status_t adopt_protection_domain(void* protection_domain);

    /// Adds to `caps` those of the `requested` bits that the adapter supports. It does not open the device.
    kvx_status_t query_supported_capabilities(kvx_device_caps& caps, uint64_t requested);

    // These four answer zero until the device has been opened.
    bool is_dpp_supported() const;
    uint16_t ibq_max_scatter_offset() const;
    uint32_t device_frequency_khz() const;
    ReservedKey reserved_key() const;

    virtual bool is_hds_supported() const = 0;

    /// The length of the Ethernet, IPv4 and UDP headers, with the VLAN tag if there is one.
    virtual uint16_t get_network_header_size() = 0;

    /// The link-layer addresses of a frame from `source` to `destination` or to the gateway in front of it.
    /// That of a multicast group is the caller's to work out.
    virtual kvx_status_t resolve_address(const sockaddr_in& source, const sockaddr_in& destination,
                                         MacAddress& source_mac, MacAddress& destination_mac) = 0;

    // The application's memory. A zero-based key counts from the address's offset within its page.

    kvx_status_t reg_user_mem(void* address, uint64_t length, bool zero_based, uint32_t& lkey);
    virtual kvx_status_t dereg_user_mem(uint32_t lkey);
    virtual kvx_status_t dereg_all_user_mem();

    // The rings' keys.

    kvx_status_t create_direct_mkey(void* address, uint64_t length, bool zero_based, MemRegistration& key);

    /// A key whose address space starts at `address` and repeats one block of each entry, in order.
    kvx_status_t create_pattern_mkey(std::span<const pattern_entry> entries, void* address,
                                     uint64_t repeat_count, bool zero_based, MemRegistration& key);
    kvx_status_t dereg_mem(uint32_t lkey);

    // Completion queues. Their entry counts are powers of two.

    virtual kvx_status_t create_comp_channel(CompletionChannel& channel) = 0;
    virtual kvx_status_t destroy_comp_channel(const ChannelRecord& channel) = 0;
    /// The channel may be another device's: the two paths of a stream wake the application through one.
    virtual kvx_status_t create_cq(uint32_t entry_count, CqModeration moderation,
                                   const ChannelRecord& channel, CompletionQueue& cq) = 0;

    /// For a direct-placement queue: it ignores overruns, and takes its moderation from the environment.
    virtual kvx_status_t create_dpp_cq(uint32_t entry_count, const ChannelRecord& channel,
                                       CompletionQueue& cq) = 0;
    virtual kvx_status_t destroy_cq(const kvx_cq& cq) = 0;
    virtual kvx_status_t set_cq_moderation(uint32_t cqn, uint16_t period, uint16_t count) = 0;

    /// Posts the application's wait and renews the record's arm sequence. ring_arm_doorbell comes next.
    virtual kvx_status_t pre_arm_cq(kvx_cq& cq, const ChannelRecord& channel, OVERLAPPED* overlapped) = 0;

    // Work queues. They are ready when they are handed out.

    kvx_status_t create_striding_rq(const StridingRqAttributes& attributes, ReceiveQueue& rq);
    kvx_status_t create_dpp_rq(const DppRqAttributes& attributes, ReceiveQueue& rq);
    kvx_status_t destroy_rq(const RqRecord& rq);

    /// The TIS lives until its owner and the send queues that are bound to it are gone.
    kvx_status_t create_tis(Tis& tis);
    kvx_status_t destroy_tis(uint32_t tisn);
    kvx_status_t create_pp_sq(const SendRate& rate, uint32_t cqn, uint32_t tisn, SendQueue& sq);
    kvx_status_t change_rate(const SqRecord& sq, const SendRate& rate);
    kvx_status_t destroy_sq(const SqRecord& sq);

    // Steering.

    kvx_status_t attach_flow_rule(const FlowRuleAttributes& attributes, FlowRule& flow);
    kvx_status_t detach_flow(uint64_t handle);

    kvx_status_t create_flex_parser_node(const qlam::parser_graph_node_attr& attributes,
                                         std::vector<uint32_t>& sample_ids, ParserNode& node);
    kvx_status_t destroy_flex_parser_node(uint32_t node_id);

protected:
    struct CqEntry {
        std::shared_ptr<qlam::comp_channel> channel;
        std::shared_ptr<qlam::cq> queue;
    };

    explicit Device(std::string ip);

    bool has_protection_domain() const;
    uint32_t event_queue_number() const;

    ObjectMap<const qlam::comp_channel*, qlam::comp_channel>& channels() { return channels_; }
    ObjectMap<uint32_t, CqEntry>& cqs() { return cqs_; }

    /// Null, with an error line, for an unknown number.
    std::shared_ptr<CqEntry> get_cq_by_cqn(uint32_t cqn) const;

private:
    // An entry shares the objects that its own refers to: the adapter destroys nothing that is still in use.
    struct mkey_entry;
    struct RqEntry;
    struct SqEntry;
    struct FlowEntry;

    bool is_open() const;
    kvx_status_t open_adapter();
    kvx_status_t init_hca_capabilities();
    kvx_status_t create_reserved_mkey();
    kvx_status_t build_pattern_mkey_attributes(std::span<const pattern_entry> entries,
                                               std::vector<qlam::pattern_mkey_attr>& descriptors,
                                               mkey_entry& pattern);
    MemRegistration own_key(uint32_t lkey);
    kvx_status_t keep_rq(const char* operation, std::unique_ptr<qlam::rq> queue, uint32_t cqn,
                         const RqRecord& record, ReceiveQueue& rq);

    const std::string ip_;
    PortDescription port_;

    /// Guards the opening of the adapter, and what that finds out.
    mutable std::mutex mutex_;
    std::unique_ptr<qlam::adapter> adapter_;
    std::unique_ptr<qlam::adapter_hca_capabilities> hca_caps_;
    uint32_t eqn_ = 0;
    bool dpp_supported_ = false;
    ReservedKey reserved_key_;
    std::array<uint8_t, 8> reserved_buffer_{};

    // Whatever is left in them is released from the last to the first, and all of it before the adapter.
    ObjectMap<uint32_t, qlam::mkey> user_mkeys_;
    ObjectMap<uint32_t, mkey_entry> mkeys_;
    ObjectMap<const qlam::comp_channel*, qlam::comp_channel> channels_;
    ObjectMap<uint32_t, CqEntry> cqs_;
    ObjectMap<uint32_t, RqEntry> rqs_;
    ObjectMap<uint32_t, SqEntry> sqs_;
    ObjectMap<uint64_t, FlowEntry> flows_;
    ObjectMap<uint32_t, qlam::tis> tises_;
    ObjectMap<uint32_t, qlam::parser_graph_node> parser_nodes_;
    std::atomic<uint64_t> next_flow_handle_{0};
};

} // namespace kestrova
