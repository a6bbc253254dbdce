#pragma once

#include <string>

#include "image/file_copy.h"

namespace Corvel {

struct ImageWriteResult {
    bool ok = false;
    std::string reason;  // why the image could not be written; empty when ok
};

// Writes `table` as an image file. The bytes go to a new file beside `filename` that replaces it only once
// every byte is written and the file is closed, so a failure leaves no partial image and keeps any image
// that was there before. A symbolic link is written through and stays, the replaced file's mode is kept,
// and a file the caller may not open for writing is refused and left as it was.
ImageWriteResult writeFirmwareImage(const char* filename, const FileCopy& table);

}  // namespace Corvel

// Returns 0 when the image was written whole, -1 otherwise.
int firmwareCreate(const char* filename, const Corvel::FileCopy* filecopy);
