// Send queues: a ring of work-queue entries (WQEs) that the adapter sends at a set rate.
#pragma once

#include "control_plane/packet_pacing.h"
#include "control_plane/uar_collection.h"
#include "control_plane/work_queue.h"

namespace qlam {

struct sq_attr {
    std::span<const pacing_attr> qos; ///< Exactly one record; read only while the queue is created.
    uint32_t tis_num = 0;
    uint32_t cqn = 0;
    uint32_t wqe_num = 0;
    uint32_t wqe_size = 0;   ///< Bytes.
    uint32_t user_index = 0; ///< 24 bits.
};

class sq : public work_queue {
public:
    /// A send queue's strides are its WQEs.
    status get_stride_size(size_t& size) const override;
    status get_stride_num(size_t& count) const override;
    status get_cqn(uint32_t& cqn) const override;

protected:
    sq(dcmd::ctx* ctx, const sq_attr& attr);

    sq_attr attr_;
};

/// A packet-paced send queue. Made by `adapter::create_pp_sq`.
class pp_sq final : public sq {
public:
    pp_sq(adapter& owner, const sq_attr& attr);
    ~pp_sq() override;

    /// Also frees the ring and the doorbell record.
    status destroy() override;

    /// Gives a ready queue the rate of the one record in `qos`. After a failure the old rate holds.
    status change_pacing(std::span<const pacing_attr> qos);

    void* get_wq_buf() const { return ring_.data(); }
    uint32_t get_wqe_num() const { return attr_.wqe_num; }
    uint32_t get_wqe_size() const { return attr_.wqe_size; }

    /// The second word is the big-endian send counter.
    uint32_t* get_dbrec() const { return reinterpret_cast<uint32_t*>(doorbell_record_.data()); }

    const uar_info& get_uar() const { return uar_; }

private:
    friend class adapter;

    status prepare_ring();
    status prepare_doorbell_record();
    status set_pacing();
    status create();

    adapter& adapter_;
    uar_info uar_;
    queue_memory ring_;
    queue_memory doorbell_record_;
    std::unique_ptr<packet_pacing> pacing_; ///< Null while the rate has no limit.
};

} // namespace qlam
