/*
 * Decides whether a table read from a file can be sent: it needs at least one record, at least one
 * non-empty block other than the version record, and no two blocks covering the same device word.
 * Block lengths count 16-bit words, so an odd byte count still occupies its last word.
 * readImageToSend clears the table, reads the file, then applies these checks in that order.
 */
#include "image/image_check.h"

#include <algorithm>
#include <cstdio>

#include "image/image_builder.h"

namespace Corvel {
namespace {

struct WordRange {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;  // one past the last word
};

WordRange wordsOf(const FileBlock& block) {
    // Going through uint32 maps a negative address to a high word, and 64-bit sums keep a range
    // near 0xFFFFFFFF from wrapping.
    const std::uint64_t begin = static_cast<std::uint32_t>(block.address);
    // Example: address 0x100 with 5 bytes covers words 0x100 to 0x102 (end 0x103); a size of 0
    // gives an empty range that overlaps nothing.
    return {begin, begin + (static_cast<std::uint64_t>(block.size) + 1) / 2};
}

}  // namespace

std::optional<BlockOverlap> findOverlap(const FileCopy& table) {
    // At most 64 blocks: every pair is cheap, and the pair reported is the first in table order.
    for (int a = 0; a < table.count; ++a) {
        const WordRange first = wordsOf(table.blocks[a]);
        for (int b = a + 1; b < table.count; ++b) {
            const WordRange second = wordsOf(table.blocks[b]);
            const std::uint64_t begin = std::max(first.begin, second.begin);
            // Two ranges share words when the later start lies before the earlier end; that start
            // is the first shared word, e.g. blocks at 0x100 (5 bytes) and 0x102 meet at 0x102.
            if (begin < std::min(first.end, second.end))
                return BlockOverlap{a, b, static_cast<std::uint32_t>(begin)};
        }
    }
    return std::nullopt;
}

ImageReadResult checkImageContent(const FileCopy& table) {
    if (table.count == 0) return {ImageReadError::noRecord, "the image holds no record"};
    const bool somethingToProgram = std::any_of(table.blocks.begin(), table.blocks.begin() + table.count,
                                                [](const FileBlock& block) {
                                                    return block.size > 0 && !recordVersion(block);
                                                });
    if (!somethingToProgram) {
        const bool versioned = std::any_of(table.blocks.begin(), table.blocks.begin() + table.count,
                                           [](const FileBlock& block) { return recordVersion(block).has_value(); });
        // The message tells an image holding only its version record apart from one with no data
        // at all.
        return {ImageReadError::nothingToProgram, versioned
                                                      ? "the image holds nothing to program but its version record"
                                                      : "the image holds no data to program"};
    }
    if (const auto overlap = findOverlap(table)) {
        char text[96];
        std::snprintf(text, sizeof text, "blocks %d and %d overlap at word 0x%08X", overlap->first,
                      overlap->second, overlap->word);
        return {ImageReadError::blocksOverlap, text};
    }
    return {};
}

ImageReadResult readImageToSend(const char* filename, FileCopy& table, const ByteObserver& seen) {
    // The reader appends, so clearing first leaves only this file's records in the table.
    table.clear();
    const ImageReadResult read = readFirmwareImage(filename, table, seen);
    if (!read.ok()) return read;
    return checkImageContent(table);
}

}  // namespace Corvel
