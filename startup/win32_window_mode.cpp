#include "startup/win32_window_mode.h"

#include <objbase.h>
#include <windows.h>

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

}  // namespace

int runWindowMode(const std::string& fileName) {
    const Apartment apartment;
    MainForm form(fileName);
    if (!form.handle()) return 1;
    form.show(SW_SHOWDEFAULT);
    return form.run();
}

}  // namespace Corvel
