#pragma once

#include <cstdio>
#include <memory>

namespace Corvel {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// A C stream that is closed when it goes out of scope.
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace Corvel
