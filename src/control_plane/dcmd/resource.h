// The common ground of the command layer's classes.
#pragma once

namespace dcmd {

/// The only owner of something that the driver handed out; its destructor gives that back.
class resource {
public:
    resource() = default;
    resource(const resource&) = delete;
    resource& operator=(const resource&) = delete;
    virtual ~resource() = default;
};

} // namespace dcmd
