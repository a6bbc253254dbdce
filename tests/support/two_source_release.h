#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/image_builder.h"
#include "temp_dir.h"

namespace Corvel::Testing {

// Builds fw.hex in `dir` from a release of two sources: 301 bytes at word 0, 9000 bytes at word 0x1000.
// Five program requests: the version, the first source, then 4000 + 4000 + 1000 bytes. Empty on failure.
inline std::string buildTwoSourceRelease(const TempDir& dir) {
    std::vector<std::uint8_t> app(9000);
    for (std::size_t i = 0; i < app.size(); ++i) app[i] = static_cast<std::uint8_t>(i * 5 + 7);
    dir.write("app.bin", app);
    dir.write("boot.bin", std::vector<std::uint8_t>(301, 0x3C));
    const std::string ini =
        dir.writeText("r.ini", "[VERSION]\nVALUE=2.1.7\n[INPUT]\nSOURCE_1=" + dir.file("boot.bin") +
                                   "\nADDRESS_1=0\nSOURCE_2=" + dir.file("app.bin") +
                                   "\nADDRESS_2=1000\n[RESULT]\nVALUE=" + dir.file("fw.hex") + "\n");
    return ExtractIni(ini.c_str()).ok() ? dir.file("fw.hex") : std::string();
}

}  // namespace Corvel::Testing
