// Libraries that are loaded by name at run time.
#pragma once

#include <string>

namespace kestrova::platform {

class SharedLibrary {
public:
    /// Loads NAME.dll or libNAME.so through the host's library search.
    explicit SharedLibrary(const std::string& name);
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;
    ~SharedLibrary() { release(); }

    bool is_loaded() const { return handle_ != nullptr; }

    /// The entry point of that name, or null.
    template <typename Function>
    Function* find(const char* name) const
    {
        return reinterpret_cast<Function*>(find_symbol(name));
    }

    /// Unloads the library ahead of the destructor; false when the host refuses.
    bool release();

private:
    void* find_symbol(const char* name) const;

    void* handle_;
};

} // namespace kestrova::platform
