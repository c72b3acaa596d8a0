// An environment variable that holds for one scope.
#pragma once

#include "platform/environment.h"

#include <string>
#include <utility>

namespace kestrova::test {

class ScopedEnv {
public:
    /// An empty value removes the variable.
    ScopedEnv(std::string name, const std::string& value)
        : name_{std::move(name)}, previous_{platform::get_env(name_.c_str())}
    {
        platform::set_env(name_.c_str(), value.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() { platform::set_env(name_.c_str(), previous_.c_str()); }

private:
    std::string name_;
    std::string previous_;
};

} // namespace kestrova::test
