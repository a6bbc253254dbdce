/*
 * Gives image-builder tests a fixture that works inside a temporary directory: describe() writes
 * the release description there and makes that directory current, readImage() parses a written
 * image back into a table, and has() looks for a problem kind in a build result.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "image/firmware_reader.h"
#include "image/image_builder.h"
#include "temp_dir.h"

namespace Corvel::Testing {

class Builder : public ::testing::Test {
protected:
    // Writes a release description whose relative names resolve inside the test directory.
    std::string describe(const std::string& body) {
        std::filesystem::current_path(dir.path());
        return dir.writeText("release.ini", body);
    }
    FileCopy readImage(const std::string& name) {
        FileCopy table;
        EXPECT_EQ(firmwareExtract(dir.file(name).c_str(), &table), 0);
        return table;
    }
    static bool has(const BuildResult& result, BuildProblemKind kind) {
        for (const auto& p : result.problems)
            if (p.kind == kind) return true;
        return false;
    }

    TempDir dir;
    // Taken when the fixture is constructed, before any describe() call moves the process, so
    // TearDown can return to it.
    std::filesystem::path previous = std::filesystem::current_path();
    void TearDown() override { std::filesystem::current_path(previous); }
};

}  // namespace Corvel::Testing
