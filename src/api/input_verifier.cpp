/*
 * Refuses unusable arguments of the input exports and turns the first finding into a status, which
 * in the legacy exports mostly gives the position of the parameter. The predicates at the top
 * serve two routes: the verify functions, which lead down to rx_type_buffer_attr_verify, and the
 * check functions, which test the pointers again because they can't count on the first route
 * having run. No state is kept between calls. The order of the tests matters: early ones establish
 * the non-null pointers that later ones read, and the first to fail decides the status.
 */
#include "api/input_verifier.h"

#include "api/export_frame.h"
#include "api/param_verifier.h"
#include "core/log.h"
#include "rx/stream_options.h"

#include <bit>

namespace kestrova {
namespace {

constexpr const char* ecpri_flag_name = "KVX_IN_BUFFER_ATTER_EX_STREAM_ECPRI_SYMBOL_PRB_PLACEMENT_ORDER";
constexpr const char* only_one_placement_order =
    "buffer_attr->attr_flags param isn't set correctly, only one of "
    "KVX_IN_BUFFER_ATTER_STREAM_<*>_PLACEMENT_ORDER options can be used";
constexpr const char* areas_of_two_owners =
    "header/data split: payload and headers are not in contiguous memory";

bool has_several_placement_orders(uint64_t attr_flags)
{
    // Counts the placement bits that are set, which works as long as each order is a single bit of
    // placement_flags. None or one passes; two give a count of 2 and are refused.
    return std::popcount(attr_flags & placement_flags) > 1;
}

bool has_empty_header(const kvx_in_buffer_attr& attr)
{
    // A null hdr means that no header/data split is asked for, so it isn't an empty header.
    return attr.hdr && (attr.hdr->min_size == 0 || attr.hdr->max_size == 0);
}

/// The application gives both areas or neither. An eCPRI stream's header has a size but no area.
bool gives_one_area_of_two(uint32_t rx_type, const kvx_in_buffer_attr& attr)
{
    // The negations turn the pointers into truth values, so != acts as an exclusive or: payload
    // set and header null gives false != true, a finding, while both set or both null pass.
    // attr.data is read without a test, so callers have to rule out null first.
    return rx_type != KVX_ECPRI_PLACEMENT && attr.hdr && !attr.data->ptr != !attr.hdr->ptr;
}

// The three that follow log their finding under `name`.

bool ecpri_type_lacks_its_flag(uint32_t rx_type, uint64_t attr_flags, const char* name)
{
    // Tests one direction only: the eCPRI type needs the flag, but the flag with another type
    // isn't a finding here.
    if (rx_type != KVX_ECPRI_PLACEMENT || (attr_flags & ecpri_placement_flag))
        return false;
    KV_LOG_AS(name, error, "Using rx_type {} with buffer_attr->attr_flags {} is invalid", rx_type,
              ecpri_placement_flag);
    return true;
}

bool is_bad_rx_type(uint32_t rx_type, const kvx_in_buffer_attr* attr, const char* name)
{
    // `attr` may still be null at this point. The flag test is then skipped, and the caller
    // reports the null under the status of that parameter.
    if (attr && ecpri_type_lacks_its_flag(rx_type, attr->attr_flags, name))
        return true;
    // Takes KVX_ECPRI_PLACEMENT as the highest type, so a type added above it would be refused
    // until this bound moves.
    if (rx_type <= KVX_ECPRI_PLACEMENT)
        return false;
    KV_LOG_AS(name, error, "rx_type {} is invalid", rx_type);
    return true;
}

/// The exports word two of these findings with different verbs.
bool has_bad_ecpri_header(const kvx_in_buffer_attr& attr, const char* name, const char* verb)
{
    // Goes by the flag, not by the stream type. In the chain below a finding is logged and falls
    // through to the final return; only the last else reports none. The header size has to be
    // fixed: 64 and 64 pass, 64 and 128 don't.
    if (!(attr.attr_flags & ecpri_placement_flag))
        return false;
    if (!attr.hdr)
        KV_LOG_AS(name, error, "buffer_attr->hdr {} be set with relevant input, when using {} flag.", verb,
                  ecpri_flag_name);
    else if (attr.hdr->ptr)
        KV_LOG_AS(name, error, "buffer_attr->hdr->ptr must be set to NULL, when using {} flag.",
                  ecpri_flag_name);
    else if (attr.hdr->min_size != attr.hdr->max_size)
        KV_LOG_AS(name, error,
                  "buffer_attr->hdr->min_size {} be equal to buffer_attr->hdr->max_size, when using {} flag.",
                  verb, ecpri_flag_name);
    else
        return false;
    return true;
}

// Each finding logs one line and falls through to the shared status; only the last branch returns
// KVX_OK. The null test on data has to stay first, because the size comparison reads through it.
// Equal sizes pass, while a minimum of 1500 with a maximum of 1000 is refused. The caller,
// rx_type_buffer_attr_verify, replaces the status with that of its own third parameter.
kvx_status_t kvx_api_param_verifier(const kvx_in_buffer_attr& attr)
{
    constexpr const char* parameter = "buffer_attr";
    if (!attr.data)
        KV_LOG(critical, "Param {} data can't be NULL", parameter);
    else if (has_several_placement_orders(attr.attr_flags))
        KV_LOG(critical, "Param {}", only_one_placement_order);
    else if (attr.data->max_size < attr.data->min_size)
        KV_LOG(critical, "Param {} data invalid max min sizes", parameter);
    else if (has_empty_header(attr))
        KV_LOG(critical, "Param {}, header/data split: min or max header size 0 is invalid", parameter);
    else if (attr.hdr && attr.hdr->max_size < attr.hdr->min_size)
        KV_LOG(critical, "Param {}, header/data split: min or max header size is invalid", parameter);
    else if (!has_bad_ecpri_header(attr, __func__, "should"))
        return KVX_OK;
    return KVX_ERR_PARAM_1;
}

// Tells apart which side is to blame: a type without its flag gives the status of rx_type, a bad
// set of flags that of buffer_attr.
kvx_status_t kvn_rx_buffer_attributes_verify(uint32_t rx_type, uint64_t attr_flags)
{
    if (ecpri_type_lacks_its_flag(rx_type, attr_flags, __func__))
        return KVX_ERR_PARAM_1;
    if (has_several_placement_orders(attr_flags))
        KV_LOG(error, "All placement-order options (<*>_PLACEMENT_ORDER) are mutually exclusive.");
    else if (has_placement_order(attr_flags) && rx_type == KVX_RAW_PACKET)
        KV_LOG(critical,
               "KVX_RAW_PACKET is not supported with KVX_IN_BUFFER_ATTER_STREAM_<*>_PLACEMENT_ORDER");
    else
        return KVX_OK;
    return KVX_ERR_PARAM_3;
}

kvx_status_t rx_type_buffer_attr_verify(uint32_t rx_type, const kvx_in_buffer_attr* attr)
{
    if (rx_type > KVX_ECPRI_PLACEMENT) {
        KV_LOG(critical, "Param rx_type {} is not supported", rx_type);
        return KVX_ERR_PARAM_1;
    }
    // The || stops at a null `attr`, so it isn't dereferenced. Past this line attr->data is known
    // to be set too, which gives_one_area_of_two relies on.
    if (is_missing(attr, "(void *)buffer_attr") || kvx_api_param_verifier(*attr) != KVX_OK)
        return KVX_ERR_PARAM_3;
    if (gives_one_area_of_two(rx_type, *attr)) {
        KV_LOG(debug, "{}", areas_of_two_owners);
        return KVX_ERR_PARAM_3;
    }
    return kvn_rx_buffer_attributes_verify(rx_type, attr->attr_flags);
}

/// The first three parameters, which the create and the size query share.
kvx_status_t stream_verify(uint32_t rx_type, const sockaddr_in* local_nic_addr,
                           const kvx_in_buffer_attr* attr)
{
    // Type and attributes come before the address, so with a bad type and a null address the
    // status is KVX_ERR_PARAM_1, not KVX_ERR_PARAM_2.
    if (const auto status = rx_type_buffer_attr_verify(rx_type, attr))
        return status;
    // The qualified name sends lookup to the overloads of kestrova itself, past the one for buffer
    // attributes in the unnamed namespace.
    if (is_missing(local_nic_addr, "(void *)local_nic_addr") ||
        kestrova::kvx_api_param_verifier(local_nic_addr, AddressCheck::address_and_port, "local_nic_addr") !=
            KVX_OK)
        return KVX_ERR_PARAM_2;
    return KVX_OK;
}

bool is_bad_timestamp_format(uint32_t format, const char* name)
{
    // Relies on KVX_TS_RTC_NANOSECONDS being the highest format. The status is left to the
    // callers, since the format is a parameter of its own in one family and a field of the stream
    // in the other.
    if (format <= KVX_TS_RTC_NANOSECONDS)
        return false;
    KV_LOG_AS(name, critical, "Param timestamp_format {} is not supported", format);
    return true;
}

} // namespace

kvx_status_t kvx_in_create_stream_verify(uint32_t rx_type, const sockaddr_in* local_nic_addr,
                                         const kvx_in_buffer_attr* buffer_attr, uint32_t timestamp_format,
                                         uint32_t flags, const kvx_stream_id* stream_id)
{
    if (const auto status = stream_verify(rx_type, local_nic_addr, buffer_attr))
        return status;
    if (is_bad_timestamp_format(timestamp_format, __func__))
        return KVX_ERR_PARAM_4;
    // The mask leaves the bits other than packet info, so 0 and KVX_IN_FLAG_PACKET_INFO alone are
    // the two values that pass.
    if (flags & ~KVX_IN_FLAG_PACKET_INFO) {
        KV_LOG(critical, "Param flags {} is not supported", flags);
        return KVX_ERR_PARAM_5;
    }
    return is_missing(stream_id, "(void *)stream_id") ? KVX_ERR_PARAM_6 : KVX_OK;
}

kvx_status_t kvx_in_query_buffer_size_verify(uint32_t rx_type, const sockaddr_in* local_nic_addr,
                                             const kvx_in_buffer_attr* buffer_attr,
                                             const size_t* payload_size)
{
    if (const auto status = stream_verify(rx_type, local_nic_addr, buffer_attr))
        return status;
    return is_missing(payload_size, "(void *)payload_size") ? KVX_ERR_PARAM_4 : KVX_OK;
}

kvx_status_t check_stream_request(uint32_t rx_type, const sockaddr_in* local_nic_addr,
                                  const kvx_in_buffer_attr* attr)
{
    constexpr const char* name = "kvx_in_create_stream";
    if (is_bad_rx_type(rx_type, attr, name))
        return KVX_ERR_PARAM_1;
    if (!local_nic_addr) {
        KV_LOG_AS(name, debug, "local_nic_addr is null");
        return KVX_ERR_PARAM_2;
    }
    // The first finding wins. The null tests lead because the later branches read through both
    // pointers. Branches that log here fall through to the return at the end; has_bad_ecpri_header
    // has already logged its own line, so that branch returns at once.
    if (!attr)
        KV_LOG_AS(name, debug, "buffer_attr is null");
    else if (!attr->data)
        KV_LOG_AS(name, error, "data pointer is null");
    else if (has_several_placement_orders(attr->attr_flags))
        KV_LOG_AS(name, error, "{}", only_one_placement_order);
    else if (has_empty_header(*attr))
        KV_LOG_AS(name, error, "header/data split: min or max header sizes are zero");
    else if (has_bad_ecpri_header(*attr, name, "should"))
        return KVX_ERR_PARAM_3;
    else if (gives_one_area_of_two(rx_type, *attr))
        KV_LOG_AS(name, debug, "{}", areas_of_two_owners);
    else if (has_dynamic_hds(attr->attr_flags) && (attr->attr_flags & ecpri_placement_flag))
        KV_LOG_AS(name, error,
                  "KVX_IN_BUFFER_ATTR_BUFFER_RTP_<*>_DYNAMIC_HDS options are not supported with {}",
                  ecpri_flag_name);
    else
        return KVX_OK;
    return KVX_ERR_PARAM_3;
}

kvx_status_t check_size_query(uint32_t rx_type, const sockaddr_in* local_nic_addr,
                              const kvx_in_buffer_attr* attr, const size_t* header_size)
{
    constexpr const char* name = "kvx_in_query_buffer_size";
    // Lets a finding be logged and returned in one statement. `name` needs no capture, since it is
    // constexpr and only its value is used.
    const auto refuse = [](kvx_status_t status, const char* finding) {
        KV_LOG_AS(name, error, "{}", finding);
        return status;
    };
    if (is_bad_rx_type(rx_type, attr, name))
        return KVX_ERR_PARAM_1;
    if (!local_nic_addr)
        return refuse(KVX_ERR_PARAM_2, "local_nic_addr is null");
    if (!attr)
        return refuse(KVX_ERR_PARAM_3, "buffer_attr is null");
    if (!attr->data)
        return refuse(KVX_ERR_PARAM_3, "buffer_attr.data is null");
    if (has_empty_header(*attr))
        return refuse(KVX_ERR_PARAM_3, "header/data split: min or max header sizes are zero");
    if (has_bad_ecpri_header(*attr, name, "must"))
        return KVX_ERR_PARAM_3;
    // Blames the type, whereas kvn_rx_buffer_attributes_verify gives KVX_ERR_PARAM_3 for the same
    // pair. The status for it therefore depends on whether verification is on.
    if (has_placement_order(attr->attr_flags) && rx_type == KVX_RAW_PACKET)
        return refuse(KVX_ERR_PARAM_1,
                      "KVX_RAW_PACKET is not supported with "
                      "KVX_IN_BUFFER_ATTER_STREAM_<*>_PLACEMENT_ORDER buffer_attr->attr_flags");
    // For eCPRI the caller itself states the header size in buffer_attr->hdr, so there is none to
    // ask for.
    if ((attr->attr_flags & ecpri_placement_flag) && header_size) {
        KV_LOG_AS(name, error, "header_size should be set to NULL, when using {} flag.", ecpri_flag_name);
        return KVX_ERR_PARAM_5;
    }
    return KVX_OK;
}

// The positions that rx_type_buffer_attr_verify returns are folded into KVX_ERR_PARAM_1, since the
// fields all belong to one argument here. As an example of the casts, a type of 0xFFFFFFFF reads
// as -1, gets past the signed comparison and is then refused, with a log line, by the unsigned one
// in rx_type_buffer_attr_verify.
kvx_status_t kvn_input_stream_params_verify(const kvn_input_stream_params& stream)
{
    // A type that is too high is refused in silence; one that reads as negative gets its line below.
    if (static_cast<int32_t>(stream.rx_type) > static_cast<int32_t>(KVX_ECPRI_PLACEMENT) ||
        rx_type_buffer_attr_verify(stream.rx_type, &stream.buffer_attr) != KVX_OK)
        return KVX_ERR_PARAM_1;
    if (!has_valid_block_count(stream)) {
        KV_LOG(critical, "Invalid amount of memory blocks");
        return KVX_ERR_PARAM_1;
    }
    return kvx_api_param_verifier(&stream.nic_address, AddressCheck::address_and_port,
                                  "&_stream->nic_address");
}

kvx_status_t kvn_input_create_stream_verify(const kvn_input_stream_params& stream, const kvx_stream_id* id)
{
    if (const auto status = kvn_input_stream_params_verify(stream))
        return status;
    if (is_bad_timestamp_format(stream.timestamp_format, __func__))
        return KVX_ERR_PARAM_1;
    return is_missing(id, "(const void*)id") ? KVX_ERR_INVALID_ARGUMENT : KVX_OK;
}

kvx_status_t kvx_api_param_verifier(const kvx_in_flow_attr& flow)
{
    // The local address is checked more strictly than the remote one, for which the family is
    // enough. The local one goes first, so only its finding is reported when both are bad.
    if (kvx_api_param_verifier(&flow.local_addr, AddressCheck::address_and_port, "&flow_attr->local_addr") !=
            KVX_OK ||
        kvx_api_param_verifier(&flow.remote_addr, AddressCheck::family_only, "&flow_attr->remote_addr") !=
            KVX_OK)
        return KVX_ERR_PARAM_1;
    // KVX_MAX_FLOW_ID itself is still a valid id.
    if (flow.flow_id > KVX_MAX_FLOW_ID) {
        KV_LOG(critical, "Param {} flow_id {} is invalid ", "flow_attr", flow.flow_id);
        return KVX_ERR_PARAM_1;
    }
    return KVX_OK;
}

} // namespace kestrova
