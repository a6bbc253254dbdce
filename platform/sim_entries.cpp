/*
 * Parses the ZPQ4810_SIM value into simulator entries and opens one by kind. Socket paths go to
 * openSimChannel and tcp:HOST:PORT entries to openTcpChannel; malformed entries give an error
 * without connecting.
 */
#include "platform/sim_entries.h"

#include <algorithm>

#include "platform/sim_channel.h"
#include "platform/tcp_channel.h"

namespace Corvel {
namespace {

// Accepts 1 to 5 digits with a value of 1 to 65535. The length limit keeps stoul from overflowing.
// "65536" passes the digit test but fails the range check.
bool parsePort(const std::string& text, std::uint16_t& port) {
    if (text.empty() || text.size() > 5 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    const unsigned long value = std::stoul(text);
    if (value == 0 || value > 0xFFFF) return false;
    port = static_cast<std::uint16_t>(value);
    return true;
}

}  // namespace

std::vector<SimEntry> parseSimEntries(const std::string& text) {
    std::vector<std::string> fields;
    // `<=` yields a field after a trailing colon and one empty field for empty text, so "a::b"
    // gives "a", "", "b".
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
            if (whole) entry.host = fields[i + 1].empty() ? "127.0.0.1" : fields[i + 1];
            // Skips the host and port fields just taken. "tcp:h" at the end takes 2 fields and is
            // malformed.
            i += taken - 1;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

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
