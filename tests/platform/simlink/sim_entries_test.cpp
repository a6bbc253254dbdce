/*
 * Tests parseSimEntries, which splits a colon-separated list into socket-path and TCP entries, and
 * canonicalDeviceKey, which gives each unit one key however it is spelled. A parameterised table
 * covers parsing, with the canonical place cleared before comparing. Separate tests cover
 * deduplication of TCP spellings and the error from opening a malformed entry.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "platform/simlink/sim_entries.h"

namespace Corvel {

// Gives Google Test readable output for failed comparisons. The name table is indexed by the
// kind's value in the order socketPath, tcp, malformed.
void PrintTo(const SimEntry& entry, std::ostream* out) {
    const char* kinds[] = {"path", "tcp", "malformed"};
    *out << kinds[static_cast<int>(entry.kind)] << " \"" << entry.text << "\" " << entry.host << " "
         << entry.port;
}

namespace {

using Kind = SimEntry::Kind;

// The expected-entry builders leave the canonical place empty, matching the entries once Parse has
// cleared theirs.
SimEntry path(const std::string& text) {
    return {Kind::socketPath, text, {}, 0, {}};
}
SimEntry tcp(const std::string& text, const std::string& host, std::uint16_t port) {
    return {Kind::tcp, text, host, port, {}};
}
SimEntry malformed(const std::string& text) {
    return {Kind::malformed, text, {}, 0, {}};
}

struct EntriesCase {
    const char* name;
    std::string text;
    std::vector<SimEntry> entries;
};

void PrintTo(const EntriesCase& c, std::ostream* out) {
    *out << '"' << c.text << '"';
}

// Each EntriesCase becomes one named test, and the lambda at the end of the instantiation supplies
// the name.
class SimEntries : public ::testing::TestWithParam<EntriesCase> {};

TEST_P(SimEntries, Parse) {
    std::vector<SimEntry> entries = parseSimEntries(GetParam().text);
    for (auto& entry : entries) entry.place.clear();  // the canonical place has tests of its own
    EXPECT_EQ(entries, GetParam().entries);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SimEntries,
    ::testing::Values(
        EntriesCase{"Nothing", "", {}},
        EntriesCase{"OnePath", "/run/a.sock", {path("/run/a.sock")}},
        EntriesCase{"EmptyFieldsNameNothing",
                    "::/run/a.sock::b.sock:",
                    {path("/run/a.sock"), path("b.sock")}},
        EntriesCase{"Tcp", "tcp:sim.local:4810", {tcp("tcp:sim.local:4810", "sim.local", 4810)}},
        EntriesCase{"TcpWithoutHostIsLoopback", "tcp::65535", {tcp("tcp::65535", "127.0.0.1", 65535)}},
        EntriesCase{"Mixed",
                    "/run/a.sock:tcp:127.0.0.1:5000::tcp:10.0.0.2:5001:b.sock",
                    {path("/run/a.sock"), tcp("tcp:127.0.0.1:5000", "127.0.0.1", 5000),
                     tcp("tcp:10.0.0.2:5001", "10.0.0.2", 5001), path("b.sock")}},
        EntriesCase{"TcpTakesThreeFieldsEvenWhenMalformed",
                    "tcp:host:/run/a.sock:b.sock",
                    {malformed("tcp:host:/run/a.sock"), path("b.sock")}},
        EntriesCase{"TcpWithoutPort", "a.sock:tcp:host", {path("a.sock"), malformed("tcp:host")}},
        EntriesCase{"TcpAlone", "tcp", {malformed("tcp")}},
        EntriesCase{"PortZero", "tcp:h:0", {malformed("tcp:h:0")}},
        EntriesCase{"PortTooLarge", "tcp:h:65536", {malformed("tcp:h:65536")}},
        EntriesCase{"PortNotANumber", "tcp:h:+80", {malformed("tcp:h:+80")}}),
    [](const ::testing::TestParamInfo<EntriesCase>& info) { return std::string(info.param.name); });

// One unit, however it is spelled, is one entry with one key: it must never get two controllers.
TEST(SimEntryKey, EverySpellingOfOneTcpSimulatorIsOneEntry) {
    // Five spellings of port 5000 (empty host, localhost in either case, and a zero-padded
    // address) collapse into one entry, while port 5001 stays separate.
    const std::vector<SimEntry> entries =
        parseSimEntries("tcp::5000:tcp:127.0.0.1:5000:tcp:localhost:5000:tcp:LocalHost:5000:tcp:127.00.0.1:5000:"
                        "tcp:127.0.0.1:5001");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].key(), "sim:tcp:127.0.0.1:5000");
    EXPECT_EQ(entries[0].text, "tcp::5000");  // the first spelling is the one connected to
    EXPECT_EQ(entries[1].key(), "sim:tcp:127.0.0.1:5001");

    // Hosts are lowercased and localhost maps to 127.0.0.1. Non-sim keys pass through unchanged.
    EXPECT_EQ(canonicalDeviceKey("sim:tcp:localhost:5000"), "sim:tcp:127.0.0.1:5000");
    EXPECT_EQ(canonicalDeviceKey("sim:tcp:Other.Host:5000"), "sim:tcp:other.host:5000");
    EXPECT_EQ(canonicalDeviceKey("usb:1-2.3"), "usb:1-2.3");
    EXPECT_EQ(canonicalDeviceKey("sim:tcp:host"), "sim:tcp:host");  // malformed: reported as not there
}

TEST(OpenSimEntry, AMalformedEntryOpensNothingAndSaysWhy) {
    std::string error;
    // A malformed entry returns no channel and an error naming the entry's text and the expected
    // form.
    EXPECT_EQ(openSimEntry(malformed("tcp:host"), error), nullptr);
    EXPECT_EQ(error, "ZPQ4810_SIM: \"tcp:host\" is not tcp:HOST:PORT");
}

}  // namespace
}  // namespace Corvel
