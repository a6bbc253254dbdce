#include "update/format_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <string>
#include <thread>

#include "update/texts.h"

namespace Corvel::Testing {
namespace {

// Sets a process-wide numeric locale with a decimal comma, as the window toolkit does from the user's
// environment, and puts the previous one back. The German locale is named differently on each system.
class CommaLocale {
public:
    CommaLocale() : previous_(std::setlocale(LC_NUMERIC, nullptr)) {
        for (const char* name : {"de_DE.UTF-8", "German_Germany.1252"})
            active_ = active_ || std::setlocale(LC_NUMERIC, name) != nullptr;
    }
    ~CommaLocale() { std::setlocale(LC_NUMERIC, previous_.c_str()); }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;
    bool active() const { return active_; }

private:
    std::string previous_;
    bool active_ = false;
};

TEST(FormatText, NumbersTakeAPointWhateverTheLocale) {
    CommaLocale comma;
    ASSERT_TRUE(comma.active()) << "de_DE.UTF-8 is missing; scripts/install-deps.sh generates it";
    char plain[32];
    std::snprintf(plain, sizeof plain, "%.1f", 3.0);
    ASSERT_STREQ(plain, "3,0");  // the locale is in force for everything else

    EXPECT_EQ(formatText(Texts::erasingFormat, 3.0), "Erasing firmware (3.0 seconds) ...");
    std::string onAnotherThread;
    std::thread([&] { onAnotherThread = formatText(Texts::erasingFormat, 2147478.647); }).join();
    EXPECT_EQ(onAnotherThread, "Erasing firmware (2147478.6 seconds) ...");

    std::snprintf(plain, sizeof plain, "%.1f", 3.0);
    EXPECT_STREQ(plain, "3,0");  // and it is left as it was
}

TEST(FormatText, CutsAtTheLineSize) {
    const std::string longWord(2000, 'x');
    EXPECT_EQ(formatText("%s", longWord.c_str()), longWord.substr(0, 1023));
}

}  // namespace
}  // namespace Corvel::Testing
