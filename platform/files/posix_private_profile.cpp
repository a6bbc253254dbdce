#include "platform/files/private_profile.h"

#include <cstring>
#include <optional>
#include <string_view>

#include "platform/files/whole_file.h"

namespace Corvel {
namespace {

constexpr std::string_view blanks = " \t\r\n\v\f";
constexpr std::string_view utf8Bom = "\xEF\xBB\xBF";

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

char folded(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// ASCII folding only, so the match does not depend on the process locale.
bool sameName(std::string_view name, const char* wanted) {
    if (name.size() != std::strlen(wanted)) return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (folded(name[i]) != folded(wanted[i])) return false;
    return true;
}

// The Windows reader drops one pair of matching quotes, so a quoted path may hold blanks.
std::string_view unquoted(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

// Line rules of the Windows reader: a line ends at LF or CR; '[' opens a section named by what lies
// between it and the line's last ']', blanks trimmed, and only the first section of a name is read; any
// other line is a key, split at its first '=', and a key without '=' has no value (the default), yet still
// hides a later line of the same key. ';' means nothing of its own: "; note=x" is the key "; note", which no
// caller asks for.
std::optional<std::string_view> findValue(std::string_view text, const char* section, const char* key) {
    if (text.starts_with(utf8Bom)) text.remove_prefix(utf8Bom.size());
    bool inSection = sameName({}, section);  // lines before any section belong to the one with no name
    while (!text.empty()) {
        const auto end = text.find_first_of("\r\n");
        const std::string_view line = trimmed(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty()) continue;
        if (line.front() == '[') {
            const auto close = line.rfind(']');
            if (close == std::string_view::npos) continue;
            if (inSection) return std::nullopt;  // the first section of the name has ended
            inSection = sameName(trimmed(line.substr(1, close - 1)), section);
            continue;
        }
        if (!inSection) continue;
        const auto equals = line.find('=');
        if (!sameName(trimmed(line.substr(0, equals)), key)) continue;
        if (equals == std::string_view::npos) return std::nullopt;
        return unquoted(trimmed(line.substr(equals + 1)));
    }
    return std::nullopt;
}

}  // namespace

std::size_t GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue,
                                     std::string& value, const char* fileName) {
    std::string reason;
    const std::optional<std::string> text = readWholeFile(fileName, reason);
    const std::optional<std::string_view> found = text ? findValue(*text, section, key) : std::nullopt;
    value = found ? std::string(*found) : std::string(defaultValue ? defaultValue : "");
    return value.size();
}

}  // namespace Corvel
