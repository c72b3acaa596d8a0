// Receive queues: they tell the adapter where to place received packets.
#pragma once

#include "control_plane/work_queue.h"

namespace qlam {

enum class rq_ts_format : uint8_t { free_running = 0, real_time = 2 };

struct rq_attr {
    size_t stride_size = 0;  ///< Bytes. A striding queue rounds up to a power of two from 64 to 8192.
    uint32_t stride_num = 0; ///< A striding queue: for each WQE, rounded up likewise, from 512 to 65536.
    uint32_t user_index = 0; ///< 24 bits.
    uint32_t cqn = 0;
    size_t wqe_num = 0;  ///< Striding queues only.
    size_t wqe_size = 0; ///< Striding queues only; bytes.
    rq_ts_format ts_format = rq_ts_format::free_running;
    uint8_t scatter_offset = 0; ///< Direct placement only: the payload bytes that are skipped.
};

class rq : public work_queue {
public:
    status get_stride_size(size_t& size) const override;
    status get_stride_num(size_t& count) const override;
    status get_cqn(uint32_t& cqn) const override;

protected:
    rq(adapter& owner, const rq_attr& attr);

    /// CREATE_RQ with the fields that every kind of receive queue has.
    queue_command make_create_command() const;

    adapter& adapter_;
    rq_attr attr_;
};

/// A receive queue with a ring of work-queue entries (WQEs) and a doorbell record.
class basic_rq : public rq {
public:
    ~basic_rq() override;

    /// Also frees the ring and the doorbell record.
    status destroy() override;

    void* get_wq_buf() const { return ring_.data(); }
    size_t get_wqe_num() const { return attr_.wqe_num; }
    size_t get_wqe_size() const { return attr_.wqe_size; }

    /// The first word is the big-endian count of posted WQEs.
    uint32_t* get_dbrec() const { return reinterpret_cast<uint32_t*>(doorbell_record_.data()); }

protected:
    using rq::rq;

    status prepare_ring();
    status prepare_doorbell_record();
    virtual status create() = 0;

    queue_memory ring_;
    queue_memory doorbell_record_;
};

/// Each WQE describes a buffer of equal strides, one packet to a stride. Made by
/// `adapter::create_striding_rq`.
class striding_rq final : public basic_rq {
public:
    striding_rq(adapter& owner, const rq_attr& attr) : basic_rq{owner, attr} {}

private:
    friend class adapter;

    status create() override;
};

/// Places each packet straight into a memory key, at the stride that the packet's sequence number selects.
class ibq_rq final : public rq {
public:
    ibq_rq(adapter& owner, const rq_attr& attr, uint8_t wire_protocol, uint32_t memory_key);

    status create();

private:
    uint8_t wire_protocol_;
    uint32_t memory_key_;
};

} // namespace qlam
