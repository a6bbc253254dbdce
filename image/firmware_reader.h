#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "image/file_copy.h"

namespace Corvel {

enum class ImageReadError {
    none,
    noFileName,      // the file name is empty
    cannotOpen,      // the file does not exist, may not be read, or is not a regular file
    readError,       // the system reported an error while reading
    negativeSize,    // a record's size word has its top bit set
    truncatedData,   // a record's data is shorter than its size word
    tooManyRecords,  // the records would not fit the 64 entries of the table
    cutRecord,       // bytes remain after the last whole record, fewer than a record header
    // Readable, but not an image that can be flashed (checkImageContent):
    noRecord,          // the file holds no record at all
    nothingToProgram,  // no record holds data but the version record: the erase would only wipe the unit
    blocksOverlap,     // two blocks cover the same device word, which flash cannot program twice
};

struct ImageReadResult {
    ImageReadError error = ImageReadError::none;
    std::string reason;  // one line for the user; empty on success
    bool ok() const { return error == ImageReadError::none; }
};

// Every byte read from the file, in order: a file read to its end shows the observer all of its bytes, so
// whatever it computes describes exactly the bytes the table came from.
using ByteObserver = std::function<void(const std::uint8_t* bytes, std::size_t count)>;

// Appends the records of an image file to `table`. A refused file leaves `table` exactly as it was.
// A file that ends inside a record's header is refused: a cut copy must never pass for a shorter image.
ImageReadResult readFirmwareImage(const char* filename, FileCopy& table, const ByteObserver& seen = {});

}  // namespace Corvel

// Returns 0 when the file was read to its end and appended to `filecopy`, -1 when it was refused.
int firmwareExtract(const char* filename, Corvel::FileCopy* filecopy);
