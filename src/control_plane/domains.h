// The two domains of an adapter: memory keys and queues live in the protection domain, TISes and TIRs in the
// transport domain.
#pragma once

#include "control_plane/obj.h"

namespace qlam {

class pd : public obj {
public:
    using obj::obj;

    virtual status create() = 0;
};

/// A protection domain of the verbs interface.
class pd_ibv final : public pd {
public:
    /// Adopts `external`, which stays the application's; given null, `create` allocates a domain.
    pd_ibv(dcmd::ctx* ctx, ibv_pd* external);
    ~pd_ibv() override;

    status create() override;

    uint32_t get_number() const { return number_; }
    ibv_pd* get_ibv_pd() const { return verbs_pd_; }

private:
    ibv_pd* verbs_pd_;
    bool external_;
    uint32_t number_ = 0;
};

class td final : public obj {
public:
    using obj::obj;

    status create();
    uint32_t get_number() const { return object_id(); }
};

} // namespace qlam
