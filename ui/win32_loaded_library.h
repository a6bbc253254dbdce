#pragma once

#include <windows.h>

namespace Corvel {

// A library loaded for as long as its owner lives, such as the one that registers a control's class.
class LoadedLibrary {
public:
    explicit LoadedLibrary(const wchar_t* name) : module_(LoadLibraryW(name)) {}
    ~LoadedLibrary() {
        if (module_) FreeLibrary(module_);
    }
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;

private:
    HMODULE module_;
};

}  // namespace Corvel
