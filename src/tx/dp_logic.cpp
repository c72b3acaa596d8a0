/*
 * Rejects an unsupported adapter before a sender exists for its queue, and turns each polled
 * completion into credit for the sender.
 */
#include "tx/dp_logic.h"

#include "core/exceptions.h"
#include "core/log.h"
#include "device/device_ids.h"

#include <utility>

namespace kestrova {
namespace {

// Passes the queue through unchanged, so that the check can run inside the initializer of
// `sender_` and throw before that is built.
const SqRecord& on_supported_adapter(const SqRecord& sq, uint32_t vendor_id, uint32_t device_id)
{
    if (!is_adapter_vendor(vendor_id))
        KV_LOG_AS("DpLogic", critical, "vendor is not supported by Kestrova, please contact support");
    else if (device_id < min_data_path_device_id)
        KV_LOG_AS("DpLogic", critical, "device is not supported by Kestrova, please contact support");
    else
        return sq;
    throw KestroDevNotSupp{"device is not supported by Kestrova", vendor_id, device_id};
}

} // namespace

DpLogic::DpLogic(uint32_t vendor_id, uint32_t device_id, const SqRecord& sq, kvx_cq& cq,
                 double dummy_interval, double extra_dummy, TransmitRecord& statistics)
    : sender_{on_supported_adapter(sq, vendor_id, device_id), dummy_interval, extra_dummy, statistics},
      poller_{cq}
{}

void DpLogic::poll(SendPost& oldest)
{
    const SendCompletion completion = poller_.poll();
    if (completion == SendCompletion::none)
        return;
    // The post is cleared and credited before the failure is thrown, so a failed post does not
    // stay in flight and its entries are credited once.
    sender_.credit(std::exchange(oldest.entries, 0));
    if (completion == SendCompletion::failed) [[unlikely]]
        throw HwException{"poll failed", KVX_ERR_COMPLETION};
}

} // namespace kestrova
