/*
 * Opens and closes transmit streams. The three public add_session() overloads pick a session class
 * and share one template, which finds a slot, builds the session, checks its status and then
 * enters it into its period group and the table. remove_session() undoes this after the session
 * has been drained. Adding and removing run entirely under the registry mutex, which also guards
 * the groups.
 */
#include "runtime/tx_registry.h"

#include "tx/session_tx_generic.h"
#include "tx/session_tx_media.h"

namespace kestrova {

template <typename Session, typename Params>
kvx_status_t TxRegistry::add_session(const Params& params, kvx_stream_id& id)
{
    const std::lock_guard guard{mutex()};
    const std::optional<size_t> slot = get_empty_slot();
    if (!slot) {
        KV_LOG(error, "to many session opened");
        return KVX_ERR_NO_RESOURCE;
    }

    std::shared_ptr<SessionTX> session;
    if (const kvx_status_t status =
            build_session(session, [&] { return std::make_shared<Session>(params, id_of(*slot)); }))
        return status;
    // A session can be constructed and still report a failure; returning here leaves slot, group
    // and id untouched.
    if (session->init_status() != KVX_OK)
        return session->init_status();

    add_tx_session_to_map(*slot, std::move(session));
    id = id_of(*slot);
    return KVX_OK;
}

kvx_status_t TxRegistry::add_session(const kvx_out_stream_params& params, kvx_stream_id& id)
{
    // The explicit template argument selects the private template; a plain call would choose this
    // overload again and never end.
    return add_session<SessionTxMedia>(params, id);
}

kvx_status_t TxRegistry::add_session(const kvx_out_gen_stream_params& params, kvx_stream_id& id)
{
    return add_session<SessionTxGeneric>(params, id);
}

kvx_status_t TxRegistry::add_session(const kvn_output_gen_stream_params& params, kvx_stream_id& id)
{
    return add_session<SessionTxGeneric>(params, id);
}

void TxRegistry::add_tx_session_to_map(size_t slot, std::shared_ptr<SessionTX> session)
{
    KV_LOG(debug, "created new TX session with id {}", id_of(slot));
    // The group comes first: joining it can run out of memory, and the slot must then still be empty.
    if (const double period = session->group_key(); period > 0) {
        // The first stream of a period creates its group here; a key of 0 or less means no group.
        KV_LOG(debug, "adding session {} to map with period {}", id_of(slot), period);
        groups_[period].add_session(session);
    }
    occupy(slot, std::move(session));
}

kvx_status_t TxRegistry::remove_session(kvx_stream_id id)
{
    const std::lock_guard guard{mutex()};
    if (is_receive_id(id) || slot_of(id) >= capacity()) {
        KV_LOG(error, "failed erasing session {} from map", id);
        return KVX_ERR_PARAM_1;
    }
    // This reference keeps the session alive past vacate(), until the method returns.
    const std::shared_ptr<SessionTX> session = session_in(slot_of(id));
    if (!session)
        return KVX_ERR_PARAM_1;

    // Draining comes before any change to the registry, so a busy stream keeps its group and its
    // slot.
    if (const kvx_status_t status = session->drain(); status != KVX_OK) {
        if (status == KVX_ERR_BUSY)
            KV_LOG(debug, "TxSession {} is busy", id);
        return status;
    }
    if (const double period = session->group_key(); period > 0) {
        if (const auto group = groups_.find(period); group != groups_.end())
            group->second.remove_session(session);
        else
            KV_LOG(debug, "failed removing session {} from group map", period);
    }
    KV_LOG(debug, "remove TxSession {} from map", id);
    vacate(slot_of(id));
    return KVX_OK;
}

} // namespace kestrova
