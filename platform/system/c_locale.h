#pragma once

#include <memory>

namespace Corvel {

// While it lives, the calling thread formats numbers as the C locale does (a decimal point), whatever
// locale the process or the user has chosen; other threads are not touched.
class CLocaleScope {
public:
    CLocaleScope();
    ~CLocaleScope();
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    struct Saved;
    std::unique_ptr<Saved> saved_;
};

}  // namespace Corvel
