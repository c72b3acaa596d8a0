// Teaches the adapter's parser headers that it does not know, and tells the steering layouts in which sampled
// word, and in which of its bits, each field of those headers is found.
#pragma once

#include "control_plane/parser_graph_node.h"
#include "steering/device_resource.h"

#include <cstdint>
#include <map>
#include <vector>

namespace kestrova {

/// Once created it is only read, by any thread.
class FlexParserLayout : public DeviceResource {
public:
    ~FlexParserLayout() override;

    kvx_status_t create() final;

    /// False, with an error line, for a field that the layout does not have.
    bool get_field_info(uint32_t field_id, uint32_t& sample_id, uint32_t& mask) const;

protected:
    struct FieldDefinition {
        uint32_t id = 0;
        /// Counts through the samples of all nodes.
        uint32_t sample_index = 0;
        /// In the sampled word, read in network order.
        uint32_t mask = 0;
    };

    using DeviceResource::DeviceResource;

    /// The handle of an arc from another node is that node's index here, which must be the lower one.
    virtual std::vector<qlam::parser_graph_node_attr> define_nodes() const = 0;
    virtual std::vector<FieldDefinition> define_fields() const = 0;

    /// The 32-bit word that starts `offset` bytes into a node's header.
    static qlam::parse_graph_sample word_at(uint8_t offset);

private:
    struct SampledField {
        uint32_t sample_id = 0;
        uint32_t mask = 0;
    };

    std::vector<ParserNode> nodes_;
    std::map<uint32_t, SampledField> fields_;
};

/// Sampled words by the device's sample id.
using SampleValues = std::map<uint32_t, uint32_t>;

/// Shifts `value` to the field's place, without cutting it to the field's width, and adds it to its word.
void set_flex_parser_field(const FlexParserLayout& layout, SampleValues& values, uint32_t field_id,
                           uint32_t value);

} // namespace kestrova
