#include "startup/win32_window_mode.h"

#include <objbase.h>
#include <windows.h>
#include <commctrl.h>

#include "ui/win32_main_form.h"

namespace Corvel {
namespace {

// The window's thread is a single-threaded apartment for as long as the window lives.
class Apartment {
public:
    Apartment() : initialised_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
    ~Apartment() {
        if (initialised_) CoUninitialize();
    }
    Apartment(const Apartment&) = delete;
    Apartment& operator=(const Apartment&) = delete;

private:
    bool initialised_;
};

// The status text is a rich edit control, whose class its library registers when loaded.
class RichEditLibrary {
public:
    RichEditLibrary() : module_(LoadLibraryW(L"msftedit.dll")) {}
    ~RichEditLibrary() {
        if (module_) FreeLibrary(module_);
    }
    RichEditLibrary(const RichEditLibrary&) = delete;
    RichEditLibrary& operator=(const RichEditLibrary&) = delete;

private:
    HMODULE module_;
};

}  // namespace

int runWindowMode(const std::string& fileName) {
    const Apartment apartment;
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    const RichEditLibrary richEdit;
    MainForm form(fileName);
    if (!form.handle()) return 1;
    form.show(SW_SHOWDEFAULT);
    return form.run();
}

}  // namespace Corvel
