#pragma once

#include <cstdint>
#include <optional>

#include "image/file_copy.h"
#include "image/firmware_reader.h"

namespace Corvel {

// Two blocks of one image that cover the same device word; `first` < `second` are table indices.
struct BlockOverlap {
    int first = 0;
    int second = 0;
    std::uint32_t word = 0;  // the lowest word both cover
};

// The first pair of blocks, in table order, whose word ranges meet. A block of `size` bytes at word
// `address` covers the words address .. address + (size + 1) / 2 - 1; an empty block covers none.
std::optional<BlockOverlap> findOverlap(const FileCopy& table);

// Whether a table read whole can be flashed: it holds a record, something to program besides its version
// record, and no two blocks on the same word. Erasing for anything less leaves the unit without firmware.
ImageReadResult checkImageContent(const FileCopy& table);

// Reads `filename` into `table` (emptied first) and checks it as above; the one entry for every sender.
ImageReadResult readImageToSend(const char* filename, FileCopy& table, const ByteObserver& seen = {});

}  // namespace Corvel
