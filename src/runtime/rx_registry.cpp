/*
 * Opens and closes receive streams in the inherited slot table. Both methods hold the registry
 * mutex from start to end, so a slot found free stays free until the finished session is entered.
 * Occupying it is the last step, and a failure before that leaves all slots as they were.
 */
#include "runtime/rx_registry.h"

namespace kestrova {

kvx_status_t RxRegistry::add_session(uint32_t rx_type, const sockaddr_in& nic_address,
                                     kvx_in_buffer_attr& attr, uint32_t timestamp_format, uint32_t flags,
                                     kvx_stream_id& id)
{
    const std::lock_guard guard{mutex()};
    const auto slot = get_empty_slot();
    if (!slot) {
        KV_LOG(error, "to many session opened");
        return KVX_ERR_NO_RESOURCE;
    }
    id = id_of(*slot);

    std::shared_ptr<SessionRX> session;
    if (const kvx_status_t status = build_session(session, [&] {
            return std::make_shared<SessionRX>(rx_type, nic_address, attr, timestamp_format, flags, id);
        }))
        return status;
    if (const auto status = session->status()) {
        KV_LOG(error, "failed allocating session: status {}", status);
        return status;
    }
    occupy(*slot, std::move(session));
    KV_LOG(debug, "created new RX session with id {}", *slot);
    return KVX_OK;
}

kvx_status_t RxRegistry::remove_session(kvx_stream_id id)
{
    const std::lock_guard guard{mutex()};
    if (!find_session(id)) {
        // A negative id has no usable slot, so the id itself is logged without its direction bit.
        KV_LOG(error, "failed erasing session {} from map",
               id < 0 ? id & ~receive_id_bit : static_cast<int32_t>(slot_of(id)));
        return KVX_ERR_PARAM_1;
    }
    vacate(slot_of(id));
    KV_LOG(debug, "remove RxSession {} from map", slot_of(id));
    return KVX_OK;
}

} // namespace kestrova
