/*
 * The adapter ports that start-up found: their list, their capabilities and their configuration. A device is
 * named by one of its local IPv4 addresses.
 */
#ifndef KESTROVA_DEVICE_H
#define KESTROVA_DEVICE_H

#include "host.h"
#include "status.h"

typedef struct kvx_ip_address {
    /** AF_INET. */
    uint16_t family;
    uint16_t reserved;
    union {
        struct in_addr ipv4;
        uint8_t bytes[16];
    } address;
} kvx_ip_address;
KVX_ASSERT_SIZE(kvx_ip_address, 20);
KVX_ASSERT_OFFSET(kvx_ip_address, address, 4);

/** One adapter port. What it points to lives as long as the list that holds it. */
typedef struct kvx_supported_device {
    const char* interface_name;
    const kvx_ip_address* ip_addresses;
    size_t ip_address_count;
    /** Six bytes, in the order of the wire. */
    const uint8_t* mac_address;
    /** The PCI device id. */
    uint32_t device_id;
    uint32_t reserved;
    const char* serial_number;
} kvx_supported_device;
KVX_ASSERT_SIZE(kvx_supported_device, 48);
KVX_ASSERT_OFFSET(kvx_supported_device, ip_addresses, 8);
KVX_ASSERT_OFFSET(kvx_supported_device, ip_address_count, 16);
KVX_ASSERT_OFFSET(kvx_supported_device, mac_address, 24);
KVX_ASSERT_OFFSET(kvx_supported_device, device_id, 32);
KVX_ASSERT_OFFSET(kvx_supported_device, serial_number, 40);

typedef kvx_supported_device kvn_device;
typedef struct kvn_device_list kvn_device_list;

/** Capabilities. The queues can be stamped and paced by a PTP real-time clock. */
#define KVX_CAP_PTP_CLOCK 0x1u
/** Received packets can be placed by their RTP sequence number, or by the extended one (RFC 4175). */
#define KVX_DEV_CAP_STREAM_RTP_SEQN_PLACEMENT_ORDER 0x2u
#define KVX_DEV_CAP_STREAM_RTP_EXT_SEQN_PLACEMENT_ORDER 0x4u
/** RTP headers of varying length can be split from their payload. */
#define KVX_DEV_CAP_RTP_DYNAMIC_HDS 0x8u
/** eCPRI packets can be placed by symbol and resource block. */
#define KVX_DEV_CAP_EX_STREAM_ECPRI_SYMBOL_PRB_PLACEMENT_ORDER 0x40000000u

typedef struct kvx_device_caps {
    uint64_t mask;
} kvx_device_caps;
KVX_ASSERT_SIZE(kvx_device_caps, 8);

/** The application writes the capabilities it asks about; the library leaves those that the device has. */
typedef kvx_device_caps kvn_device_capabilities;

/** Configurations. Dynamic header/data split of ST 2110-20 packets, whatever their number of row headers. */
#define KVX_DEV_CONFIG_RTP_SMPTE_2110_20_DYNAMIC_HDS_CONFIG 0x1u
/** The split also steps over CSRC fields. Only together with the option above. */
#define KVX_DEV_CONFIG_RTP_CSRC_FIELDS_DYNAMIC_HDS_CONFIG 0x2u
/** Steering of eCPRI flows. Not together with the options above. */
#define KVX_DEV_CONFIG_ECPRI_CONFIG 0x40000000u

typedef struct kvx_device_config {
    uint64_t flags;
    struct in_addr ip_addr;
} kvx_device_config;
KVX_ASSERT_SIZE(kvx_device_config, 16);
KVX_ASSERT_OFFSET(kvx_device_config, ip_addr, 8);

/** A device, as kvn_retrieve_device_iface_v1() found it. */
typedef struct kvn_device_iface {
    struct in_addr ip_addr;
} kvn_device_iface;
KVX_ASSERT_SIZE(kvn_device_iface, 4);

typedef struct kvn_device_config {
    uint64_t flags;
} kvn_device_config;
KVX_ASSERT_SIZE(kvn_device_config, 8);

/* ---- Legacy family ---- */

/** Lists the devices. Free the list with kvx_free_supported_devices_list(), even when it is empty. */
KVX_API kvx_status_t kvx_get_supported_devices_list(const kvx_supported_device** supported_devices,
                                                    size_t* num_devices);

/** Frees a list. The library must still be started. */
KVX_API kvx_status_t kvx_free_supported_devices_list(const kvx_supported_device* supported_devices);

/**
 * Tells which of the capabilities in `caps_mask` the device has.
 *
 * @return KVX_ERR_PARAM_1 when no device has the address; KVX_ERR_PARAM_2 for an unknown capability.
 */
KVX_API kvx_status_t kvx_device_get_caps(struct in_addr ip, uint64_t caps_mask, kvx_device_caps* caps);

/**
 * Prepares a device for dynamic header/data split or for eCPRI, before such streams and flows are made.
 *
 * @return KVX_ERR_DEVICE_NOT_FOUND; KVX_ERR_PARAM_1 for flags that are unknown or do not go together;
 * KVX_ERR_NOT_SUPPORTED when the device cannot do it or already has that configuration; KVX_ERR_STEERING.
 */
KVX_API kvx_status_t kvx_set_device_config(const kvx_device_config* device_config);

/**
 * Takes a configuration away. No thread may be attaching flows to the device meanwhile.
 *
 * @return KVX_ERR_BUSY while flows that use it are attached; KVX_ERR_PARAM_1 when it is not in place.
 */
KVX_API kvx_status_t kvx_unset_device_config(const kvx_device_config* device_config);

/**
 * Makes the device use a protection domain that the application allocated through the driver library, and
 * goes on owning. Call it before anything opens the device: a stream, a memory key or the PTP clock.
 *
 * @return KVX_ERR_PARAM_1 when no device has the address; KVX_ERR_INTERNAL when it has another domain.
 */
KVX_API kvx_status_t kvx_varn_set_pd(struct in_addr ip, void* pd);

/* ---- Versioned family ---- */

/** Lists the devices and returns their number. With no device, or on failure, it is 0 and the list null. */
KVX_API size_t kvn_get_device_list_v1(kvn_device_list** list);

/** Frees a list, and with it all that its devices point to. */
KVX_API void kvn_free_device_list_v1(kvn_device_list* list);

/** The number of devices in a list. */
KVX_API size_t kvn_get_device_count_v1(const kvn_device_list* list);

/** One device of a list, or null when `index` is out of range. */
KVX_API const kvn_device* kvn_get_device_v1(const kvn_device_list* list, size_t index);

/** The host's name for the device's interface. */
KVX_API const char* kvn_get_device_interface_name_v1(const kvn_device* device);

/** The number of the device's local addresses. */
KVX_API size_t kvn_get_device_ip_count_v1(const kvn_device* device);

/** One of the device's local addresses, or null when `index` is out of range. */
KVX_API const kvx_ip_address* kvn_get_device_ip_address_v1(const kvn_device* device, size_t index);

/** The six bytes of the device's MAC address. */
KVX_API const uint8_t* kvn_get_device_mac_address_v1(const kvn_device* device);

/** The adapter's PCI device id, or 0xFFFFFFFF on failure. */
KVX_API uint32_t kvn_get_device_id_v1(const kvn_device* device);

/** The adapter's serial number; empty when it has none. */
KVX_API const char* kvn_get_device_serial_number_v1(const kvn_device* device);

/** Finds the device with a local address; the port is not read. @return KVX_ERR_PARAM_2 if there is none. */
KVX_API kvx_status_t kvn_retrieve_device_iface_v1(kvn_device_iface* device_iface,
                                                  const struct sockaddr_in* ip_addr);

/** Leaves in `caps` those of its capabilities that the device has. Ask about eCPRI with the legacy call. */
KVX_API kvx_status_t kvn_enquire_device_capabilities_v1(const kvn_device_iface* device_iface,
                                                        kvn_device_capabilities* caps);

/** As kvx_set_device_config(). Flags that do not go together give KVX_ERR_NOT_SUPPORTED. */
KVX_API kvx_status_t kvn_apply_device_config_v1(const kvn_device_iface* device_iface,
                                                const kvn_device_config* config);

/** As kvx_unset_device_config(). */
KVX_API kvx_status_t kvn_revert_device_config_v1(const kvn_device_iface* device_iface,
                                                 const kvn_device_config* config);

#endif
