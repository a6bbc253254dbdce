#include <locale.h>

#include "platform/system/c_locale.h"

namespace Corvel {
namespace {

// Made once and never freed: every thread may switch to it.
locale_t cLocale() {
    static const locale_t locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

}  // namespace

struct CLocaleScope::Saved {
    locale_t previous;
};

CLocaleScope::CLocaleScope() : saved_(std::make_unique<Saved>(Saved{::uselocale(cLocale())})) {}

CLocaleScope::~CLocaleScope() {
    ::uselocale(saved_->previous);
}

}  // namespace Corvel
