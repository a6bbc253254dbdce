#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image/file_copy.h"

namespace Corvel {

constexpr std::int32_t versionAddress = 0x50002;    // word address of the version record
constexpr std::size_t dataFileSize = 1048576;       // longest source file a release may hold
constexpr int maxSources = FileCopy::capacity - 1;  // the version record takes one entry

enum class BuildProblemKind {
    descriptionUnreadable,  // the release description is missing or may not be read
    badVersion,             // VERSION VALUE is not three numbers
    sourceUnreadable,       // a source file could not be read; it is left out of the image
    sourceTooLong,          // a source file exceeds dataFileSize; no image is written
    tooManySources,         // more than maxSources sources; no image is written
    noResult,               // RESULT VALUE is missing or empty; no image is written
    imageUnwritable,        // the image file could not be written
    nothingToProgram,       // no source could be read: the image holds only its version record
    sourcesOverlap,         // two sources cover the same device word: the image cannot be flashed
};

struct BuildProblem {
    BuildProblemKind kind;
    std::string message;  // one line naming the file and the reason
};

struct BuildResult {
    std::vector<BuildProblem> problems;
    bool imageWritten = false;
    bool ok() const { return problems.empty(); }
};

// The read buffer every source file passes through; it holds one source at a time.
extern std::array<std::uint8_t, dataFileSize> dataFile;

// Version word of a release: 'V' in the top byte, then the low 8 bits of major, minor and patch.
std::uint32_t versionWord(std::int32_t major, std::int32_t minor, std::int32_t patch);
// "major.minor.patch" when `block` is a version record (4 bytes at versionAddress, 'V' last), else nothing.
std::optional<std::string> recordVersion(const FileBlock& block);

}  // namespace Corvel

// Builds the image that the release description `fileIni` describes and writes it to its RESULT VALUE.
Corvel::BuildResult ExtractIni(const char* fileIni);

// Appends the version record. Returns 0, or -1 when the table is full.
int blockAddVersion(Corvel::FileCopy* filecopy, std::uint32_t version, std::int32_t address);

// Appends one block holding the whole of `filename`. Returns 0, or -1 when the file cannot be read, is
// longer than dataFileSize, or the table is full; the table is then unchanged.
int blockAddFile(Corvel::FileCopy* filecopy, const char* filename, std::int32_t address);
