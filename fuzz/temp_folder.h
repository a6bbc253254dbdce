#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz_check.h"

namespace Corvel::Fuzzing {

// A private folder under the system's temporary directory, removed with its contents when the harness
// ends. Harnesses that let the input name files work inside it, so no name can reach the rest of the
// machine.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zpq-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) fail("cannot make a temporary folder");
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

    // The folder as the working directory while it lives, so relative names stay inside it; the previous
    // one comes back after, where the fuzzer reads and writes its own relative paths.
    class Visit {
    public:
        explicit Visit(const std::filesystem::path& folder)
            : previous_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
            if (previous_ < 0 || ::chdir(folder.c_str()) != 0) fail("cannot enter %s", folder.c_str());
        }
        ~Visit() {
            if (::fchdir(previous_) != 0) fail("cannot return to the previous working directory");
            ::close(previous_);
        }
        Visit(const Visit&) = delete;
        Visit& operator=(const Visit&) = delete;

    private:
        int previous_;
    };
    [[nodiscard]] Visit enter() const { return Visit(path_); }

    // Removes every entry whose name is not in `keep`.
    void clearExcept(const std::vector<std::string>& keep) const {
        for (const auto& entry : std::filesystem::directory_iterator(path_)) {
            const std::string name = entry.path().filename().string();
            bool kept = false;
            for (const auto& k : keep) kept = kept || k == name;
            std::error_code ignored;
            if (!kept) std::filesystem::remove_all(entry.path(), ignored);
        }
    }

    static void write(const std::string& path, const std::uint8_t* bytes, std::size_t size) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
        if (!out) fail("cannot write %s", path.c_str());
    }

private:
    std::filesystem::path path_;
};

}  // namespace Corvel::Fuzzing
