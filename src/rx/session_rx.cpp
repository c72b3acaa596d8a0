// Setting a receive stream up, and its flows. The packet path is in session_rx_chunk.cpp.
#include "rx/session_rx.h"

#include "core/log.h"
#include "core/socket_address.h"
#include "device/device_collection.h"
#include "rx/buffer_size.h"
#include "rx/ring_rx_qlam.h"

#include <new>

namespace kestrova {
namespace {

/// The steps of init_session log under its name.
constexpr const char* init_name = "init_session";

/// The number is shared with a failed completion, after which the public header names it.
constexpr kvx_status_t no_placement_on_device = KVX_ERR_COMPLETION;

// The data block is required and the header block is optional. Header sizes from 64 to 128 pass
// for an ordinary stream but fail with the eCPRI placement flag, which demands a single size.
bool sizes_are_valid(const kvx_in_buffer_attr& attr)
{
    if (attr.data->max_size < attr.data->min_size)
        return false;
    if (!attr.hdr)
        return true;
    return attr.attr_flags & ecpri_placement_flag ? attr.hdr->max_size == attr.hdr->min_size
                                                  : attr.hdr->max_size >= attr.hdr->min_size;
}

// Checks only what the requested stream needs. Placement order is tested first, whatever the
// receive type; header data split matters only when a header block is given and the type is not
// KVX_ECPRI_PLACEMENT.
kvx_status_t check_device(const Device& device, uint32_t rx_type, const kvx_in_buffer_attr& attr)
{
    if (has_placement_order(attr.attr_flags) && !device.is_dpp_supported()) {
        KV_LOG_AS(init_name, error,
                  "KVX_IN_BUFFER_ATTER_<*>_PLACEMENT_ORDER flags are not supported by device");
        return no_placement_on_device;
    }
    if (!attr.hdr || rx_type == KVX_ECPRI_PLACEMENT) {
        KV_LOG_AS(init_name, debug, "buffer attribute - requested payload pointer: {}, header pointer: N/A",
                  attr.data->ptr);
        return KVX_OK;
    }
    if (!device.is_hds_supported()) {
        KV_LOG_AS(init_name, error, "Header data split is not supported for {} device",
                  device.port().friendly_name);
        return KVX_ERR_PARAM_3;
    }
    KV_LOG_AS(init_name, debug, "buffer attribute - requested payload pointer: {}, header pointer: {}",
              attr.data->ptr, attr.hdr->ptr);
    return KVX_OK;
}

/// Puts the block addresses of a stream that failed back as the application gave them. Those that the ring
/// wrote die with it, and a second attempt with the same attributes would take them for the application's.
class AddressGuard {
public:
    // Must be built before anything writes to the attributes, as it copies the addresses at this
    // point. It keeps a reference, so the attributes have to outlive it.
    explicit AddressGuard(kvx_in_buffer_attr& attr)
        : attr_{attr}, data_{attr.data->ptr}, header_{attr.hdr ? attr.hdr->ptr : nullptr}
    {}

    // Runs on an early return and on an exception alike; only a call to keep() leaves the ring's
    // addresses in place.
    ~AddressGuard()
    {
        if (keep_)
            return;
        attr_.data->ptr = data_;
        if (attr_.hdr)
            attr_.hdr->ptr = header_;
    }

    void keep() { keep_ = true; }

private:
    kvx_in_buffer_attr& attr_;
    void* data_;
    void* header_;
    bool keep_ = false;
};

} // namespace

// A refused stream is reported through status_ rather than by an exception, so the status has to
// be checked before the session is used. After an early failure there is no ring for the flow
// calls to work on.
SessionRX::SessionRX(uint32_t rx_type, const sockaddr_in& nic_address, kvx_in_buffer_attr& attr,
                     uint32_t timestamp_format, uint32_t flags, kvx_stream_id id)
    : statistics_{std::make_shared<session_stat>(static_cast<uint16_t>(id), Direction::receive)}
{
    AddressGuard addresses{attr};
    status_ = init_session(rx_type, nic_address, attr, timestamp_format, flags);
    if (status_ == KVX_OK)
        addresses.keep();
}

// Goes from the cheap checks of the arguments to the device, then to the convertor, the ring and
// the reporting. Each step uses what the one before it set up, and the first failure ends the
// sequence with its status.
kvx_status_t SessionRX::init_session(uint32_t rx_type, const sockaddr_in& nic_address,
                                     kvx_in_buffer_attr& attr, uint32_t timestamp_format, uint32_t flags)
{
    if (rx_type > KVX_ECPRI_PLACEMENT) {
        KV_LOG(error, "unsupported rx_type {}", rx_type);
        // The parameter errors follow the order of the arguments: 1 for the receive type, 3 for
        // the buffer attributes, 4 for the timestamp format.
        return KVX_ERR_PARAM_1;
    }
    if (!sizes_are_valid(attr)) {
        KV_LOG(error, "invalid max min sizes");
        return KVX_ERR_PARAM_3;
    }

    const std::string ip = ip_to_string(nic_address.sin_addr);
    const auto device = find_device_by_ip(ip);
    if (!device) {
        KV_LOG(critical, "Device with IP={} was not found", ip);
        return KVX_ERR_DEVICE_NOT_FOUND;
    }
    // This form treats any non-zero status as a failure, so it relies on KVX_OK being zero, as do
    // the similar checks below.
    if (const auto status = device->init(true)) {
        KV_LOG(critical, "Device initialization failed ret={}", status);
        return status;
    }
    if (const auto status = check_device(*device, rx_type, attr))
        return status;

    // Running out of memory in any of these steps becomes a status. Other exceptions pass through
    // to the caller, with the block addresses restored on the way.
    try {
        // The ring takes the stream's memory, so what can refuse the stream comes before it.
        if (const auto status = create_convertor(*device, timestamp_format))
            return status;
        ring_ = std::make_unique<RingRXQLAM>(rx_type, nic_address, attr, timestamp_format, flags);
        if (const auto status = ring_->get_status()) {
            KV_LOG(error, "failed allocating ring {}", status);
            return status;
        }
        // Points into the ring, so it is valid only while ring_ lives. It has to be set before
        // create_reporting(), which reads the geometry from it.
        layout_ = &ring_->layout();
        // Stream flags and buffer attribute flags are merged into one 64-bit set for choosing the
        // filler.
        create_reporting(flags | attr.attr_flags);
    } catch (const std::bad_alloc&) {
        KV_LOG(warning, "failed allocating ring");
        return KVX_ERR_OUT_OF_MEMORY;
    }

    // Read after the ring was built, because the ring writes the element count back into the
    // attributes.
    statistics_->summary.allocated_bytes = layout_->allocated_bytes;
    statistics_->summary.block_count = attr.num_of_elems;
    return KVX_OK;
}

// Needs an initialised device, whose id selects the time strategy and whose clock frequency goes
// into the convertor. An unknown id is reported as a missing device, an unusable format as a bad
// fourth parameter.
kvx_status_t SessionRX::create_convertor(const Device& device, uint32_t timestamp_format)
{
    auto strategy = create_time_strategy(device.device_id());
    if (!strategy) {
        KV_LOG_AS(init_name, error, "invalid device id {}", device.device_id());
        return KVX_ERR_DEVICE_NOT_FOUND;
    }
    convertor_ = create_ts_convertor(timestamp_format, device.device_frequency_khz(), std::move(strategy));
    if (!convertor_) {
        KV_LOG_AS(init_name, error, "invalid timestamp_format");
        return KVX_ERR_PARAM_4;
    }
    return KVX_OK;
}

void SessionRX::create_reporting(uint64_t flags)
{
    // A raw packet's network header is the application's: it is in the header stride or in the payload.
    const bool raw = layout_->rx_type == KVX_RAW_PACKET;
    const PacketInfoLayout info{.capacity = layout_->geometry.strides(),
                                .network_header_length = raw ? uint16_t{0} : layout_->network_header_length,
                                .header_size = layout_->header_stride};
    // The filler is given the convertor, so create_convertor() must have succeeded before this.
    filler_ = create_packet_info_filler(flags, info, convertor_);
    KV_LOG_AS(init_name, debug, "created ring successfully net len {} strides {}", info.network_header_length,
              info.capacity);
}

kvx_status_t SessionRX::calc_buffer_size(uint32_t rx_type, const in_addr& local_ip, kvx_in_buffer_attr& attr,
                                         uint64_t* payload_size, uint64_t* header_size, bool single_wqe)
{
    // The qualification selects the free function; the bare name would find this member instead.
    const kvx_status_t status =
        kestrova::calc_buffer_size(rx_type, local_ip, attr, payload_size, header_size, 0, single_wqe);
    // The header size may be null for a stream without a header block, whereas the payload size is
    // dereferenced on success and must be given.
    if (status == KVX_OK)
        KV_LOG(debug, "user needs to allocate {} bytes of payload, header size {}", *payload_size,
               header_size ? *header_size : 0);
    else
        KV_LOG(debug, "status {}", status);
    return status;
}

// The ring decides first, and a refused flow changes neither the count nor the statistics.
kvx_status_t SessionRX::attach_flow(const kvx_in_flow_attr& flow)
{
    if (const auto status = ring_->attach_flow(flow))
        return status;
    const uint32_t attached = ++attached_flows_;
    KV_LOG(debug, "attached to local {}, port {} remote {} port {}, flow {} attached_num {}",
           ip_to_string(flow.local_addr.sin_addr), ntohs(flow.local_addr.sin_port),
           ip_to_string(flow.remote_addr.sin_addr), ntohs(flow.remote_addr.sin_port), flow.flow_id, attached);
    // Adds one record per successful attach. Detaching does not take it out again, so the
    // statistics also keep the flows that have gone.
    statistics_->add_record({.source = {RecordAddress::from(flow.local_addr)},
                             .destination = {RecordAddress::from(flow.remote_addr)},
                             .stream_count = 1});
    return KVX_OK;
}

// The count drops only after the ring has let the flow go. A detach that the ring refuses
// therefore leaves it unchanged, and it cannot fall below the flows still attached.
kvx_status_t SessionRX::detach_flow(const kvx_in_flow_attr& flow)
{
    if (const auto status = ring_->detach_flow(flow))
        return status;
    --attached_flows_;
    return KVX_OK;
}

// Shares the flow count with attach_flow(), so one flow attached through each makes two. Unlike
// there, a failure is logged here and no statistics record is added.
kvx_status_t SessionRX::attach_flow_ex(const kvx_in_flow_attr_ex& flow)
{
    if (const auto status = ring_->attach_flow_ex(flow)) {
        KV_LOG(error, "Failed to attach flow, status {}", status);
        return status;
    }
    const uint32_t attached = ++attached_flows_;
    KV_LOG(debug, "Attached flow {} was successful", attached);
    return KVX_OK;
}

// Lowers the same count as detach_flow(), and likewise only once the ring has succeeded.
kvx_status_t SessionRX::detach_flow_ex(const kvx_in_flow_attr_ex& flow)
{
    if (const auto status = ring_->detach_flow_ex(flow))
        return status;
    --attached_flows_;
    return KVX_OK;
}

} // namespace kestrova
