// Client libraries loaded at run time by their soname, so a missing library
// fails only the feature that needs it, with a message naming it. Names with
// a '/' are refused: a library is never loaded from a folder a user, a
// datasource or the current directory could choose.
#pragma once

#include <string>

namespace tavix::sys {

class DynamicLibrary {
public:
    // dlopen(soname, RTLD_NOW | RTLD_LOCAL); raises Exception naming the
    // library when the name is not a plain soname or the library cannot load.
    explicit DynamicLibrary(const std::string& soname);
    ~DynamicLibrary();
    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    const std::string& Name() const { return name_; }

    // The address of a symbol; raises Exception naming the library and the
    // symbol when it is missing.
    void* Symbol(const std::string& symbol) const;

    // A function symbol as a typed pointer: Function<int(const char*)>("f").
    template <typename Signature>
    Signature* Function(const std::string& symbol) const
    {
        return reinterpret_cast<Signature*>(Symbol(symbol));
    }

private:
    void Close() noexcept;

    std::string name_;
    void* handle_ = nullptr;
};

} // namespace tavix::sys
