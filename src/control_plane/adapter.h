// One adapter with an open device context, and the factory of the objects on it.
#pragma once

#include "control_plane/capabilities.h"
#include "control_plane/dcmd/device.h"
#include "control_plane/domains.h"
#include "control_plane/flow_action.h"
#include "control_plane/uar_collection.h"

#include <memory>
#include <optional>

namespace qlam {

class cq;
class direct_mkey;
class extern_mkey;
class flow_table;
class mkey;
class parser_graph_node;
class pp_sq;
class ref_mkey;
class reserved_mkey;
class striding_rq;
struct cq_attr;
struct flow_table_attr;
struct parser_graph_node_attr;
struct rq_attr;
struct sq_attr;

/// Made by `provider::open_adapter_by_id`.
///
/// A factory hands its object out on success only; on failure it leaves nothing behind and `out` as it was.
/// Every object must be deleted before its adapter. Once the adapter is open, keys and queues may be made on
/// several threads at once; `open`, `setup_ibv_pd`, `query_eqn` and the flow tables take one thread at a
/// time.
class adapter {
public:
    /// Reads the capabilities. Those of a group that cannot be queried read as zero.
    adapter(dcmd::device* device, std::unique_ptr<dcmd::ctx> ctx);
    adapter(const adapter&) = delete;
    adapter& operator=(const adapter&) = delete;

    /// Makes the two domains and maps the initialisation segment. A later call does only what is still
    /// missing.
    status open();
    bool is_opened() const { return opened_; }

    /// Adopts the application's protection domain, or allocates one when given null. An adapter keeps its
    /// first domain: any other is `create_failed`.
    status setup_ibv_pd(ibv_pd* verbs_pd);

    status query_eqn(uint32_t& eqn, uint32_t cpu_vector = 0);
    status get_hca_caps(adapter_hca_capabilities& caps) const;

    /// The adapter's real-time clock in nanoseconds; `no_context` until the adapter is open.
    status get_real_time(uint64_t& time) const;

    dcmd::device* get_device() const { return device_; }
    dcmd::ctx* get_ctx() const { return ctx_.get(); }
    const flow_action_factory& get_flow_action_factory() const { return action_factory_; }

    /// Each is 0 or null until it exists.
    uint32_t get_pd() const { return pd_ ? pd_->get_number() : 0; }
    uint32_t get_td() const { return td_ ? td_->get_number() : 0; }
    ibv_pd* get_ibv_pd() const { return pd_ ? pd_->get_ibv_pd() : nullptr; }

    // Memory (mkey.h; a pattern key is constructed directly)

    /// `flags` are `mkey_flags`.
    status create_direct_mkey(void* address, size_t length, uint32_t flags,
                              std::unique_ptr<direct_mkey>& out);
    status create_reserved_mkey(void* address, size_t length, std::unique_ptr<reserved_mkey>& out);
    status create_ref_mkey(const mkey* parent, void* address, size_t length, std::unique_ptr<ref_mkey>& out);
    status create_extern_mkey(void* address, size_t length, uint32_t key, std::unique_ptr<extern_mkey>& out);

    /// Registers memory of a queue.
    static status register_umem(dcmd::ctx* ctx, void* address, size_t size, std::unique_ptr<dcmd::umem>& out,
                                uint32_t& umem_id);

    // Queues (cq.h, rq.h, sq.h; a direct-placement queue is constructed directly)

    status create_cq(const cq_attr& attr, std::unique_ptr<cq>& out);
    status create_striding_rq(const rq_attr& attr, std::unique_ptr<striding_rq>& out);
    status create_pp_sq(const sq_attr& attr, std::unique_ptr<pp_sq>& out);

    // Steering (flow_table.h, parser_graph_node.h)

    /// The root receive table, ready for groups; empty when memory ran out.
    std::shared_ptr<flow_table> get_root_flow_table();

    /// Whether the capabilities allow such a table.
    status verify_flow_table_attr(const flow_table_attr& attr) const;

    /// The table is not yet created.
    status create_flow_table(const flow_table_attr& attr, std::shared_ptr<flow_table>& out);

    status create_parser_graph_node(const parser_graph_node_attr& attr,
                                    std::unique_ptr<parser_graph_node>& out);

private:
    caps_map query_hca_caps();
    status create_td();
    uar_collection& uars();
    status take_shared_uar(uar_info& info);

    dcmd::device* device_;
    adapter_hca_capabilities caps_{};
    bool opened_ = false;

    // The context comes first, so that it is closed after everything that uses it is released.
    std::unique_ptr<dcmd::ctx> ctx_;
    flow_action_factory action_factory_;
    std::optional<uar_collection> uars_;
    std::unique_ptr<td> td_;
    std::unique_ptr<pd_ibv> pd_;
    std::shared_ptr<flow_table> root_table_;
};

} // namespace qlam
