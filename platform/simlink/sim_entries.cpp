/*
 * Parses the ZPQ4810_SIM value into entries and drops any whose key() matches an earlier one. It
 * canonicalizes device keys that start with "sim:" and opens an entry by its kind. Each entry also
 * gets a place: for tcp, a normalized host and the port; for a socket path, an absolute resolved
 * path.
 */
#include "platform/simlink/sim_entries.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "platform/simlink/sim_channel.h"
#include "platform/simlink/tcp_channel.h"

namespace Corvel {
namespace {

// Accepts 1 to 5 digits with a value of 1 to 65535. The length limit keeps stoul from overflowing,
// and "65536" fails the range check.
bool parsePort(const std::string& text, std::uint16_t& port) {
    if (text.empty() || text.size() > 5 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    const unsigned long value = std::stoul(text);
    if (value == 0 || value > 0xFFFF) return false;
    port = static_cast<std::uint16_t>(value);
    return true;
}

// A dotted-quad address in its plain form ("127.000.0.1" is 127.0.0.1); empty when `host` is not one.
std::string plainIPv4(const std::string& host) {
    std::string plain;
    std::size_t at = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (at >= host.size() || host[at] != '.') return {};
            ++at;
        }
        const std::size_t start = at;
        while (at < host.size() && at - start < 4 && std::isdigit(static_cast<unsigned char>(host[at]))) ++at;
        if (at == start || at - start > 3) return {};
        const int value = std::stoi(host.substr(start, at - start));
        if (value > 255) return {};
        plain += (part > 0 ? "." : "") + std::to_string(value);
    }
    return at == host.size() ? plain : std::string{};
}

std::string canonicalHost(const std::string& host) {
    std::string lower = host;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower == "localhost") return "127.0.0.1";
    const std::string plain = plainIPv4(lower);
    return plain.empty() ? lower : plain;
}

// Resolves what exists of the path (links, ".", "..", "//"); the rest is only made absolute and tidied.
std::string canonicalPath(const std::string& path) {
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
    // If weakly_canonical fails, the path is made absolute and tidied without touching the
    // filesystem. If that fails too, the text is kept as given.
    if (error) {
        resolved = std::filesystem::absolute(path, error).lexically_normal();
        if (error) return path;
    }
    return resolved.string();
}

}  // namespace

std::vector<SimEntry> parseSimEntries(const std::string& text) {
    std::vector<std::string> fields;
    // `<=` yields a field after a trailing colon, so "a::b" gives "a", "", "b".
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find(':', start), text.size());
        fields.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    std::vector<SimEntry> entries;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].empty()) continue;
        SimEntry entry;
        entry.text = fields[i];
        if (fields[i] == "tcp") {
            const std::size_t taken = std::min<std::size_t>(3, fields.size() - i);
            for (std::size_t f = 1; f < taken; ++f) entry.text += ":" + fields[i + f];
            const bool whole = taken == 3 && parsePort(fields[i + 2], entry.port);
            entry.kind = whole ? SimEntry::Kind::tcp : SimEntry::Kind::malformed;
            if (whole) {
                entry.host = fields[i + 1].empty() ? "127.0.0.1" : fields[i + 1];
                entry.place = "tcp:" + canonicalHost(entry.host) + ":" + std::to_string(entry.port);
            }
            // Skips the host and port fields just taken. "tcp:h" at the end takes 2 fields and is
            // malformed.
            i += taken - 1;
        } else {
            entry.place = canonicalPath(entry.text);
        }
        // The first entry with a given key is kept and later ones are dropped.
        const bool named = std::any_of(entries.begin(), entries.end(),
                                       [&](const SimEntry& earlier) { return earlier.key() == entry.key(); });
        if (!named) entries.push_back(std::move(entry));
    }
    return entries;
}

// Keys without the "sim:" prefix are returned unchanged. For others the rest is parsed as
// ZPQ4810_SIM text. "sim:tcp:h:0" is malformed because port 0 is refused, so it stays as given.
std::string canonicalDeviceKey(const std::string& key) {
    if (key.rfind("sim:", 0) != 0) return key;
    const std::vector<SimEntry> entries = parseSimEntries(key.substr(4));
    // A key that is not exactly one entry names no simulator; it stays as given, to be reported so.
    return entries.size() == 1 && entries.front().kind != SimEntry::Kind::malformed ? entries.front().key() : key;
}

// Connects by kind. Malformed entries fall through to the error below.
std::unique_ptr<DeviceChannel> openSimEntry(const SimEntry& entry, std::string& error) {
    switch (entry.kind) {
        case SimEntry::Kind::socketPath:
            return openSimChannel(entry.text, error);
        case SimEntry::Kind::tcp:
            return openTcpChannel(entry.host, entry.port, error);
        case SimEntry::Kind::malformed:
            break;
    }
    error = "ZPQ4810_SIM: \"" + entry.text + "\" is not tcp:HOST:PORT";
    return nullptr;
}

}  // namespace Corvel
