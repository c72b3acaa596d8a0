/*
 * Implements completion channels, completion queues and address resolution for a device. Both ways
 * of creating a queue run through make_cq, bind_to and keep_cq, which files the queue under its
 * number. Arming and destroying find it again by that number. A queue's entry also holds its
 * channel, so the channel object outlives the queue's stay in the table. The handles given to
 * callers keep the device alive and carry the callback that destroys what they stand for.
 */
#include "device/windows/win_device.h"

#include "control_plane/adapter.h"
#include "control_plane/allocation.h"
#include "control_plane/comp_channel.h"
#include "control_plane/cq.h"
#include "core/log.h"
#include "core/socket_address.h"
#include "device/qlam_status.h"
#include "util/udp_headers.h"

#include <cerrno>

namespace kestrova {
namespace {

uint32_t number_of(const qlam::cq& queue)
{
    uint32_t cqn = 0;
    queue.get_id(cqn);
    return cqn;
}

// A missing channel becomes an ordinary bind failure, so creating a queue without one fails
// instead of dereferencing null.
qlam::status bind_to(qlam::comp_channel* channel, qlam::cq& queue)
{
    return channel ? channel->bind(queue) : qlam::status::no_context;
}

// The record holds bare pointers into the queue's memory. They are valid only while the queue
// lives, which its entry in cqs() sees to.
kvx_cq get_dv_cq(const qlam::cq& queue)
{
    const kvx_cq record{.buffer = static_cast<uint8_t*>(queue.get_cq_buf()),
                        .doorbell_record = queue.get_dbrec(),
                        .entry_count = queue.get_cqe_num(),
                        .entry_size = qlam::cq::cqe_size,
                        .cqn = number_of(queue),
                        .uar_page = static_cast<uint8_t*>(queue.get_uar().page)};
    KV_LOG(debug, "CQ id {:#x} ", record.cqn);
    return record;
}

} // namespace

winDevice::winDevice(std::string ip, const platform::NetworkInventory& network)
    : Device{std::move(ip)}, network_{network}
{}

winDevice::~winDevice()
{
    KV_LOG(info, "~winDevice DTOR");
}

kvx_status_t winDevice::init(bool open)
{
    KV_LOG(info, "do open: {}", open);
    return Device::init(open);
}

// The VLAN id decides the size, because a tag makes the Ethernet header longer.
uint16_t winDevice::get_network_header_size()
{
    return network_header_size(vlan_id());
}

kvx_status_t winDevice::resolve_address(const sockaddr_in& source, const sockaddr_in& destination,
                                        MacAddress& source_mac, MacAddress& destination_mac)
{
    // Both ends of a loopback connection are this port, so neither a route nor a neighbour is
    // looked up.
    if (port().is_loopback) {
        source_mac = destination_mac = port().mac;
        return KVX_OK;
    }

    const platform::Route route = network_.find_route(port().luid, source.sin_addr, destination.sin_addr);
    if (route.error != 0) {
        KV_LOG(warning, "Failed find route to {} (ret {}): {}", ip_to_string(destination.sin_addr),
               route.error, network_.error_text(route.error));
        return KVX_ERR_NETWORK_HEADER;
    }

    const bool on_link = route.next_hop.s_addr == INADDR_ANY;
    const platform::Neighbour neighbour =
        network_.resolve_neighbour(port().luid, on_link ? destination.sin_addr : route.next_hop);
    if (neighbour.error != 0) {
        KV_LOG(warning, "ret {} mac len {} {}", neighbour.error, neighbour.physical_address.size(),
               network_.error_text(neighbour.error));
        return KVX_ERR_NETWORK_HEADER;
    }
    // Both addresses are written only after the lookups have succeeded. When the neighbour has no
    // physical address, destination_mac keeps the caller's value and the call still succeeds.
    source_mac = port().mac;
    if (!neighbour.physical_address.empty())
        destination_mac = platform::to_mac(neighbour.physical_address);
    return KVX_OK;
}

kvx_status_t winDevice::dereg_user_mem(uint32_t lkey)
{
    // Without a protection domain there is no registration to undo, and that counts as success.
    if (!has_protection_domain())
        return KVX_OK;
    KV_LOG(debug, "using QLAM registration");
    return Device::dereg_user_mem(lkey);
}

kvx_status_t winDevice::create_comp_channel(CompletionChannel& channel)
{
    const auto object = qlam::try_make_shared<qlam::comp_channel>(*adapter());
    if (!object) {
        KV_LOG(error, "failed creating completion channel ret = {} errno {}", qlam::status::no_memory, errno);
        return KVX_ERR_INTERNAL;
    }
    HANDLE* handle = nullptr;
    if (const auto status = object->get_handle(handle); status != qlam::status::ok) {
        KV_LOG(error, "failed get completion channel ret = {}", status);
        return qlam_status_to_kvx_status(status);
    }
    // The key is the address of an object that the table itself keeps alive, so two channels
    // cannot share one. Any other outcome is therefore reported as lack of memory.
    if (channels().insert(object.get(), object) != Insertion::done)
        return KVX_ERR_OUT_OF_MEMORY;
    KV_LOG(debug, "created completion channel: {} with handle {}", static_cast<void*>(object.get()), *handle);
    // shared_from_this requires that a shared_ptr owns the device. The handle is copied by value,
    // since the pointer from get_handle belongs to the channel object.
    channel = {shared_from_this(), {*handle, object}, [](Device& device, const ChannelRecord& kept) {
                   return device.destroy_comp_channel(kept);
               }};
    return KVX_OK;
}

kvx_status_t winDevice::destroy_comp_channel(const ChannelRecord& channel)
{
    KV_LOG(debug, "destroy comp channel: {} with handle {}", static_cast<void*>(channel.channel.get()),
           channel.handle);
    // Gives up only the table's share. Queue entries and records that still hold the channel keep
    // it alive.
    channels().take(channel.channel.get());
    return KVX_OK;
}

kvx_status_t winDevice::create_cq(uint32_t entry_count, CqModeration moderation, const ChannelRecord& channel,
                                  CompletionQueue& cq)
{
    CqEntry entry{.channel = channel.channel};
    // Passing __func__ makes the helper's log lines carry the name of the public method.
    if (const kvx_status_t status =
            make_cq(__func__, entry_count, moderation, qlam::CQ_FLAG_NONE, entry.queue))
        return status;
    // Nothing has been filed yet, so on failure it is enough that the local entry goes and takes
    // the queue with it.
    if (const auto status = bind_to(entry.channel.get(), *entry.queue); status != qlam::status::ok) {
        KV_LOG(error, "cq failed to bind with completion channel ret = {}", status);
        return qlam_status_to_kvx_status(status);
    }
    KV_LOG(debug, "created CQ sz {} cqn {:#x}", entry_count, number_of(*entry.queue));
    return keep_cq(__func__, entry, cq);
}

kvx_status_t winDevice::create_dpp_cq(uint32_t entry_count, const ChannelRecord& channel, CompletionQueue& cq)
{
    // Unlike create_cq, this takes the moderation from the device's receive settings and asks for
    // a queue that ignores overruns.
    const CqModeration moderation = receive_moderation();
    CqEntry entry{.channel = channel.channel};
    if (const kvx_status_t status =
            make_cq(__func__, entry_count, moderation, qlam::CQ_FLAG_OVERRUN_IGNORE, entry.queue))
        return status;
    if (const auto status = bind_to(entry.channel.get(), *entry.queue); status != qlam::status::ok) {
        KV_LOG(error, "binding CQ to comp_channel failed ret = {} errno {}", status, errno);
        return qlam_status_to_kvx_status(status);
    }
    KV_LOG(debug, "created CQ sz {} cqn {:#x} and binded to cc {}", entry_count, number_of(*entry.queue),
           static_cast<void*>(entry.channel.get()));
    return keep_cq(__func__, entry, cq);
}

kvx_status_t winDevice::make_cq(const char* operation, uint32_t entry_count, CqModeration moderation,
                                uint32_t flags, std::shared_ptr<qlam::cq>& queue)
{
    const qlam::cq_attr attr{.cqe_num = entry_count,
                             .eq_num = event_queue_number(),
                             .moderation_period = moderation.period,
                             .moderation_count = moderation.count,
                             .flags = flags,
                             .use_set = qlam::CQ_USE_CQE_NUM | qlam::CQ_USE_EQ_NUM | qlam::CQ_USE_MODERATION};
    std::unique_ptr<qlam::cq> created;
    const qlam::status status = adapter()->create_cq(attr, created);
    if (status != qlam::status::ok) {
        KV_LOG_AS(operation, error, "failed creating CQ ret = {} errno {}", status, errno);
        return qlam_status_to_kvx_status(status);
    }
    // Turning a unique_ptr into a shared_ptr allocates a control block. If that fails, `created`
    // still owns the queue and releases it on return.
    return qlam::try_allocating([&] { queue = std::move(created); }) ? KVX_OK : KVX_ERR_OUT_OF_MEMORY;
}

// The queue must already be bound to entry.channel, which is therefore not null when the failure
// path unbinds it.
kvx_status_t winDevice::keep_cq(const char* operation, const CqEntry& entry, CompletionQueue& cq)
{
    const kvx_cq record = get_dv_cq(*entry.queue);
    const auto kept = qlam::try_make_shared<CqEntry>(entry);
    const Insertion insertion = kept ? cqs().insert(record.cqn, kept) : Insertion::no_memory;
    if (insertion != Insertion::done) {
        // The channel must not go on pointing at a queue that is about to be released.
        entry.channel->unbind(*entry.queue);
        if (insertion == Insertion::no_memory)
            return KVX_ERR_OUT_OF_MEMORY;
        // What remains is a number that the table already holds. The older entry stays, and the
        // new queue goes with the caller's entry.
        KV_LOG_AS(operation, critical, "CQ already exists!!!, something really bad happened!");
        return KVX_ERR_NO_RESOURCE;
    }
    // The callback gets the record back and destroys the queue by its number, so the number must
    // stay as it was filed.
    cq = {shared_from_this(), record,
          [](Device& device, const kvx_cq& queue) { return device.destroy_cq(queue); }};
    return KVX_OK;
}

kvx_status_t winDevice::destroy_cq(const kvx_cq& cq)
{
    const auto entry = get_cq_by_cqn(cq.cqn);
    if (!entry) {
        KV_LOG(error, "CQ id {:#x} kvx_cq {} or comp_channel {} are nullptr", cq.cqn, nullptr, nullptr);
        return KVX_ERR_NOT_STARTED;
    }
    // Unbinding comes before removal. If it fails, the entry stays in the table, so the queue is
    // not released while the channel still refers to it.
    if (const auto status = entry->channel->unbind(*entry->queue); status != qlam::status::ok) {
        KV_LOG(error, "failed unbind ret = {} errno {}", status, errno);
        return qlam_status_to_kvx_status(status);
    }
    cqs().take(cq.cqn);
    KV_LOG(debug, "CQ id {:#x} excluded from container and deleted", cq.cqn);
    return KVX_OK;
}

// Changes nothing: make_cq has already passed the moderation to the provider, and the new values
// are not applied.
kvx_status_t winDevice::set_cq_moderation(uint32_t cqn, uint16_t /*period*/, uint16_t /*count*/)
{
    KV_LOG(debug, "CQ moderation was set during creation for {:#x}!", cqn);
    return KVX_OK;
}

kvx_status_t winDevice::pre_arm_cq(kvx_cq& cq, const ChannelRecord& channel, OVERLAPPED* overlapped)
{
    const auto entry = get_cq_by_cqn(cq.cqn);
    if (!entry || !channel.channel)
        return KVX_ERR_NOT_STARTED;
    // The OVERLAPPED belongs to the caller and must stay valid until the wait completes, which may
    // be long after this returns.
    qlam::event_request request{.overlapped = overlapped};
    if (const auto status = channel.channel->wait_event(*entry->queue, request); status != qlam::status::ok) {
        KV_LOG(error, "failed request notification for CQ id {:#x}, ret {}, errno {}", cq.cqn, status, errno);
        return qlam_status_to_kvx_status(status);
    }
    // wait_event fills in the value. It is stored only on success, so a failed request leaves the
    // caller's previous arm_sequence.
    cq.arm_sequence = request.value;
    return KVX_OK;
}

} // namespace kestrova
