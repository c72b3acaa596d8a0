// The Device of the Windows driver model: completion channels with overlapped waits, and next hops from the
// host's route and neighbour tables. It reaches the host through src/platform, and so serves on Linux too.
#pragma once

#include "device/device.h"
#include "platform/network.h"

namespace kestrova {

class winDevice final : public Device {
public:
    /// `network` must outlive the device.
    winDevice(std::string ip, const platform::NetworkInventory& network);
    ~winDevice() override;

    kvx_status_t init(bool open) override;

    bool is_hds_supported() const override { return true; }
    uint16_t get_network_header_size() override;
    kvx_status_t resolve_address(const sockaddr_in& source, const sockaddr_in& destination,
                                 MacAddress& source_mac, MacAddress& destination_mac) override;

    kvx_status_t dereg_user_mem(uint32_t lkey) override;
    /// The application's keys stay until the device goes.
    kvx_status_t dereg_all_user_mem() override { return KVX_OK; }

    kvx_status_t create_comp_channel(CompletionChannel& channel) override;
    kvx_status_t destroy_comp_channel(const ChannelRecord& channel) override;
    kvx_status_t create_cq(uint32_t entry_count, CqModeration moderation, const ChannelRecord& channel,
                           CompletionQueue& cq) override;
    kvx_status_t create_dpp_cq(uint32_t entry_count, const ChannelRecord& channel,
                               CompletionQueue& cq) override;
    kvx_status_t destroy_cq(const kvx_cq& cq) override;
    kvx_status_t set_cq_moderation(uint32_t cqn, uint16_t period, uint16_t count) override;
    kvx_status_t pre_arm_cq(kvx_cq& cq, const ChannelRecord& channel, OVERLAPPED* overlapped) override;

private:
    kvx_status_t make_cq(const char* operation, uint32_t entry_count, CqModeration moderation, uint32_t flags,
                         std::shared_ptr<qlam::cq>& queue);
    kvx_status_t keep_cq(const char* operation, const CqEntry& entry, CompletionQueue& cq);

    const platform::NetworkInventory& network_;
};

} // namespace kestrova
