#include "private_profile.h"

#include <ini.h>
#include <strings.h>

#include <mutex>

namespace Corvel {
namespace {

struct Lookup {
    const char* section;
    const char* key;
    std::string* value;
    bool found = false;
};

int onEntry(void* user, const char* section, const char* name, const char* value) {
    auto* lookup = static_cast<Lookup*>(user);
    if (!lookup->found && strcasecmp(section, lookup->section) == 0 && strcasecmp(name, lookup->key) == 0) {
        *lookup->value = value;
        lookup->found = true;
    }
    return 1;
}

// inih is configured through process-wide settings; set them once to the private-profile rules:
// lines of any length, no continuation lines, and ';' inside a value is part of it (paths may hold one).
void configureParser() {
    static std::once_flag once;
    std::call_once(once, [] {
        ini_use_stack = false;
        ini_allow_realloc = true;
        ini_max_line = 1 << 20;
        ini_allow_multiline = false;
        ini_allow_inline_comments = false;
    });
}

}  // namespace

std::size_t GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue,
                                     std::string& value, const char* fileName) {
    configureParser();
    std::string found;
    Lookup lookup{section, key, &found};
    ini_parse(fileName, onEntry, &lookup);
    value = lookup.found ? found : std::string(defaultValue ? defaultValue : "");
    return value.size();
}

}  // namespace Corvel
