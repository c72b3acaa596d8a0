// A completion queue: the ring of 64-byte entries in which the adapter reports finished work.
#pragma once

#include "control_plane/obj.h"
#include "control_plane/queue_memory.h"
#include "control_plane/uar_collection.h"

namespace qlam {

enum cq_flags : uint32_t {
    CQ_FLAG_NONE = 1 << 0, ///< Changes nothing.
    CQ_FLAG_COLLAPSED = 1 << 1,
    CQ_FLAG_BREAK_MODERATION = 1 << 2, ///< A solicited completion ends the moderation.
    CQ_FLAG_OVERRUN_IGNORE = 1 << 3,
};

/// Which fields of a `cq_attr` are valid. The first two are required.
enum cq_attr_use : uint32_t {
    CQ_USE_CQE_NUM = 1 << 0,
    CQ_USE_EQ_NUM = 1 << 1,
    CQ_USE_MODERATION = 1 << 2,
};

struct cq_attr {
    uint32_t cqe_num = 0; ///< The queue gets the next power of two.
    uint32_t eq_num = 0;
    uint32_t moderation_period = 0; ///< 12 bits.
    uint32_t moderation_count = 0;  ///< 16 bits.
    uint32_t flags = 0;             ///< `cq_flags`
    uint32_t use_set = 0;           ///< `cq_attr_use`
};

/// Made by `adapter::create_cq`.
class cq final : public obj {
public:
    static constexpr size_t cqe_size = 64;
    static constexpr uint32_t max_cqe_num = 0x400000;

    cq(dcmd::ctx* ctx, const cq_attr& attr) : obj{ctx}, attr_{attr} {}
    ~cq() override;

    /// Also frees the entries and the doorbell record.
    status destroy() override;

    void* get_cq_buf() const { return entries_.data(); }
    uint32_t get_cqe_num() const { return attr_.cqe_num; }

    /// Two big-endian words: the consumer counter, then the arm word.
    uint32_t* get_dbrec() const { return reinterpret_cast<uint32_t*>(doorbell_record_.data()); }

    const uar_info& get_uar() const { return uar_; }

private:
    friend class adapter;

    status prepare_entries();
    status prepare_doorbell_record();
    status create();

    cq_attr attr_;
    uar_info uar_;
    queue_memory entries_;
    queue_memory doorbell_record_;
};

} // namespace qlam
