// INI files from the fuzz input through GetPrivateProfileStringA, compared with a plain reading of the
// README's rules for the sections and keys the file names and those the image builder asks for.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_check.h"
#include "platform/files/private_profile.h"
#include "temp_folder.h"

namespace Corvel::Fuzzing {
namespace {

constexpr const char* fallback = "<default>";

std::string_view trim(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n\v\f";
    while (!text.empty() && blanks.find(text.front()) != std::string_view::npos) text.remove_prefix(1);
    while (!text.empty() && blanks.find(text.back()) != std::string_view::npos) text.remove_suffix(1);
    return text;
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// The rules line by line: lines end at LF or CR; '[' names a section by what lies between it and the
// line's last ']', trimmed, and only the first section of the name counts; any other line is a key up to
// its first '=' (the whole line when it has none, and then no value); blanks around names and values go,
// then one pair of matching quotes; the first occurrence wins; keys before any section belong to the
// section with the empty name.
std::optional<std::string> reference(std::string_view text, std::string_view section, std::string_view key) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    enum class Where { before, inside, after } where = section.empty() ? Where::inside : Where::before;
    std::size_t start = 0;
    while (start < text.size() && where != Where::after) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = trim(text.substr(start, end - start));
        start = end + 1;
        if (line.empty()) continue;
        if (line[0] == '[') {
            const std::size_t close = line.rfind(']');
            if (close == std::string_view::npos) continue;
            if (where == Where::inside) where = Where::after;
            else if (sameIgnoringCase(trim(line.substr(1, close - 1)), section)) where = Where::inside;
            continue;
        }
        const std::size_t equals = line.find('=');
        if (where != Where::inside || !sameIgnoringCase(trim(line.substr(0, equals)), key)) continue;
        if (equals == std::string_view::npos) return std::nullopt;
        std::string_view value = trim(line.substr(equals + 1));
        if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
            value = value.substr(1, value.size() - 2);
        return std::string(value);
    }
    return std::nullopt;
}

// The names a query can carry: up to the first NUL, as a C string.
std::string cName(std::string_view text) {
    return std::string(text.substr(0, text.find('\0')));
}

// The builder's questions, and every section and key the file itself names (a few of each).
std::vector<std::pair<std::string, std::string>> questions(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> asked = {{"VERSION", "VALUE"},
                                                              {"INPUT", "SOURCE_1"},
                                                              {"input", "address_1"},
                                                              {"RESULT", "VALUE"},
                                                              {"", "VALUE"}};
    std::vector<std::string> sections = {""};
    std::vector<std::string> keys;
    std::size_t start = 0;
    while (start < text.size() && sections.size() + keys.size() < 24) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = trim(text.substr(start, end - start));
        start = end + 1;
        if (!line.empty() && line[0] == '[' && line.rfind(']') != std::string_view::npos)
            sections.push_back(cName(trim(line.substr(1, line.rfind(']') - 1))));
        else if (line.find('=') != std::string_view::npos)
            keys.push_back(cName(trim(line.substr(0, line.find('=')))));
    }
    for (const auto& section : sections)
        for (const auto& key : keys) asked.emplace_back(section, key);
    return asked;
}

}  // namespace
}  // namespace Corvel::Fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace Corvel;
    using namespace Corvel::Fuzzing;
    static const TempFolder folder;
    static const std::string path = folder.file("profile.ini");
    TempFolder::write(path, data, size);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // A file holding a NUL byte is not a text file: the reader may give the default for it, but it must
    // never read a line's tail as a line of its own.
    const bool holdsNul = text.find('\0') != std::string_view::npos;

    for (const auto& [section, key] : questions(text)) {
        std::string value = "stale";
        const std::size_t length =
            GetPrivateProfileStringA(section.c_str(), key.c_str(), fallback, value, path.c_str());
        if (length != value.size()) fail("returned %zu for a value of %zu characters", length, value.size());
        const std::string want = reference(text, section, key).value_or(fallback);
        if (value != want && !(holdsNul && value == fallback))
            fail("[%s] %s: read \"%s\", the rules give \"%s\"", section.c_str(), key.c_str(), value.c_str(),
                 want.c_str());
    }
    std::string value;
    if (GetPrivateProfileStringA("VERSION", "VALUE", fallback, value, folder.file("missing.ini").c_str()) !=
            std::string_view(fallback).size() ||
        value != fallback)
        fail("a missing file did not give the default");
    return 0;
}
