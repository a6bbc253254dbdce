#include <locale.h>

#include <string>

#include "platform/system/c_locale.h"

namespace Corvel {

struct CLocaleScope::Saved {
    int threadSetting;
    std::string numeric;
};

// The C library's locale is per process unless a thread asks for its own.
CLocaleScope::CLocaleScope()
    : saved_(std::make_unique<Saved>(Saved{::_configthreadlocale(_ENABLE_PER_THREAD_LOCALE), {}})) {
    const char* numeric = ::setlocale(LC_NUMERIC, nullptr);
    saved_->numeric = numeric ? numeric : "C";
    ::setlocale(LC_NUMERIC, "C");
}

CLocaleScope::~CLocaleScope() {
    ::setlocale(LC_NUMERIC, saved_->numeric.c_str());
    ::_configthreadlocale(saved_->threadSetting);
}

}  // namespace Corvel
