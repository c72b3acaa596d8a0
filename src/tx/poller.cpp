#include "tx/poller.h"

#include "core/log.h"
#include "device/cqe.h"

namespace kestrova {
namespace {

/// The send side publishes no more than these bits of its consumer counter.
constexpr uint32_t published_counter_mask = 0xFFFF;

void log_failure(const Cqe& entry, uint32_t consumer_counter)
{
    const CqeSyndromes found = entry.syndromes();
    KV_LOG_AS(
        "poll", error,
        "idx {} wqe id {} CQE error, vendor syndrome=0x{:x}, HW syndrome=0x{:x}, HW syndrome type=0x{:x} "
        "syndrome=0x{:x}",
        consumer_counter, entry.wqe_counter.value(), found.vendor_syndrome, found.hw_syndrome,
        found.hw_syndrome_type, found.syndrome);
    KV_LOG_AS("poll", error, "send_code {:#x} wqe_cnt {} user_idx 0x{:x}", entry.failed_wqe_opcode(),
              entry.wqe_counter.value(), entry.user_index());
}

} // namespace

Vnq5Poll::Vnq5Poll(kvx_cq& cq) : cq_{cq}
{
    cq.consumer_counter = &consumer_counter_;
    KV_LOG(debug, "cq num 0x{:x} cqe size {} cq size {} cqn {} dbrec {}", cq.cqn, cq.entry_size,
           cq.entry_count, cq.cqn, static_cast<const void*>(cq.doorbell_record));
}

SendCompletion Vnq5Poll::poll()
{
    const Cqe* const entry = next_cqe(cq_, consumer_counter_);
    if (!entry)
        return SendCompletion::none;

    ++consumer_counter_;
    const bool failed = entry->opcode() == CqeOpcode::send_error;
    if (failed) [[unlikely]]
        log_failure(*entry, consumer_counter_);
    write_doorbell(cq_.doorbell_record, consumer_counter_ & published_counter_mask);
    return failed ? SendCompletion::failed : SendCompletion::sent;
}

} // namespace kestrova
