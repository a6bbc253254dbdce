/*
 * Builds a release image from an INI-style description: a version record from [VERSION] VALUE,
 * then one block per [INPUT] SOURCE_n file at ADDRESS_n, written to [RESULT] VALUE. Each source is
 * read whole through the shared dataFile buffer and copied into its block. ExtractIni gathers
 * problems as it goes; an unreadable description, too many sources, an overlong source, a missing
 * result name or a failed write stop it without an image, while a bad version, an unreadable
 * source, an image with nothing to program or overlapping blocks are recorded and the image is
 * still written. blockAddVersion and blockAddFile append single entries and return 0 or -1.
 */
#include "image/image_builder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/files/file_handle.h"
#include "image/firmware_writer.h"
#include "image/image_check.h"
#include "platform/system/little_endian.h"
#include "platform/files/private_profile.h"

namespace Corvel {

std::array<std::uint8_t, dataFileSize> dataFile;

// Each part keeps only its low 8 bits: versionWord(1, 2, 3) is 0x56010203, a major of 257 counts
// as 1, and -1 becomes 0xFF.
std::uint32_t versionWord(std::int32_t major, std::int32_t minor, std::int32_t patch) {
    const auto u = [](std::int32_t v) { return static_cast<std::uint32_t>(v); };
    return ((u(major) << 16) & 0xFF0000u) + 0x56000000u + ((u(minor) << 8) & 0xFF00u) + (u(patch) & 0xFFu);
}

// Stored little-endian, the word above puts 0x56 in byte 3 and major in byte 2, so 0x56010203
// reads back as "1.2.3".
std::optional<std::string> recordVersion(const FileBlock& block) {
    if (block.size != 4 || block.address != versionAddress || block.data.size() != 4 || block.data[3] != 0x56)
        return std::nullopt;
    return std::to_string(block.data[2]) + "." + std::to_string(block.data[1]) + "." +
           std::to_string(block.data[0]);
}

namespace {

enum class AddOutcome { added, cannotRead, tooLong, tableFull };

struct AddResult {
    AddOutcome outcome;
    std::string reason;
};

AddResult addSourceFile(FileCopy& table, const char* filename, std::int32_t address) {
    // Checked before opening, so a full table never reads the file.
    if (table.full()) return {AddOutcome::tableFull, "the image table is full"};
    std::string reason;
    FilePtr file = openRegularForReading(filename, reason);
    if (!file) return {AddOutcome::cannotRead, reason};
    // At most dataFileSize bytes fit; when exactly that many arrive, one more byte is tried to
    // tell a file of exactly that size from a longer one.
    const std::size_t size = std::fread(dataFile.data(), 1, dataFile.size(), file.get());
    if (std::ferror(file.get())) return {AddOutcome::cannotRead, std::strerror(errno)};
    if (size == dataFile.size()) {
        std::uint8_t extra;
        if (std::fread(&extra, 1, 1, file.get()) == 1) {
            return {AddOutcome::tooLong, "longer than " + std::to_string(dataFileSize) + " bytes"};
        }
        if (std::ferror(file.get())) return {AddOutcome::cannotRead, std::strerror(errno)};
    }
    // The block is filled only after every check passes, so a refused source leaves the table
    // unchanged.
    FileBlock& block = table.blocks[table.count];
    block.size = static_cast<std::int32_t>(size);
    block.address = address;
    block.data.assign(dataFile.begin(), dataFile.begin() + static_cast<std::ptrdiff_t>(size));
    ++table.count;
    return {AddOutcome::added, {}};
}

// "%d.%d.%d" as sscanf reads it; components that do not parse stay 0. Returns how many parsed.
int parseVersion(const std::string& text, std::int32_t (&parts)[3]) {
    const char* p = text.c_str();
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (*p != '.') return i;
            ++p;
        }
        char* end = nullptr;
        const long long value = std::strtoll(p, &end, 10);
        // Example: "1.2" returns 2 with parts {1, 2, 0}, and "1.x.3" returns 1 with only the first
        // part set.
        if (end == p) return i;
        // Only the low 32 bits of the parsed value are kept.
        parts[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
        p = end;
    }
    return 3;
}

// "%x" as sscanf reads it into a 32-bit word; false when no hexadecimal number begins the text.
bool parseAddress(const std::string& text, std::int32_t& address) {
    const char* p = text.c_str();
    char* end = nullptr;
    const unsigned long long value = std::strtoull(p, &end, 16);
    // Text with no leading hexadecimal number leaves `address` unchanged; otherwise only the low
    // 32 bits of the value are kept.
    if (end == p) return false;
    address = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    return true;
}

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

}  // namespace
}  // namespace Corvel

Corvel::BuildResult ExtractIni(const char* fileIni) {
    using namespace Corvel;
    BuildResult result;
    const std::string ini = fileIni;
    const auto problem = [&](BuildProblemKind kind, const std::string& text) {
        result.problems.push_back({kind, ini + ": " + text});
    };

    std::string reason;
    // Nothing else can be read without the description, so no image is attempted.
    if (!profileReadable(fileIni, reason)) {
        problem(BuildProblemKind::descriptionUnreadable, "cannot read the release description: " + reason);
        return result;
    }

    FileCopy table;
    std::string value;
    GetPrivateProfileStringA("VERSION", "VALUE", "", value, fileIni);
    std::int32_t version[3] = {0, 0, 0};
    // The build goes on with the parts that parsed and zeros for the rest.
    if (parseVersion(value, version) < 3) {
        problem(BuildProblemKind::badVersion,
                "[VERSION] VALUE " + quoted(value) +
                    " is not three numbers major.minor.patch; missing ones count as 0");
    }
    // The table starts empty, so the version record is entry 0, matching sourceOf[0].
    blockAddVersion(&table, versionWord(version[0], version[1], version[2]), versionAddress);

    std::int32_t address = 0;
    // The SOURCE_n key and file behind each table entry, for problems that name sources.
    std::vector<std::string> sourceOf{"[VERSION]"};
    for (int n = 1;; ++n) {
        std::string source;
        const std::string sourceKey = "SOURCE_" + std::to_string(n);
        // The first SOURCE_n that yields nothing ends the list; later keys are not read.
        if (GetPrivateProfileStringA("INPUT", sourceKey.c_str(), "", source, fileIni) == 0) break;
        // Checked only once SOURCE_64 exists, so 63 sources plus the version record can fill the
        // 64-entry table.
        if (n > maxSources) {
            problem(BuildProblemKind::tooManySources, "more than " + std::to_string(maxSources) +
                                                          " sources (" + sourceKey +
                                                          " is set); no image written");
            return result;
        }
        std::string addressText;
        GetPrivateProfileStringA("INPUT", ("ADDRESS_" + std::to_string(n)).c_str(), "", addressText, fileIni);
        // A missing or unparsable ADDRESS_n leaves `address` as it was, so that source takes the
        // previous source's address, or 0 for the first.
        parseAddress(addressText, address);
        const AddResult added = addSourceFile(table, source.c_str(), address);
        if (added.outcome == AddOutcome::tooLong) {
            problem(BuildProblemKind::sourceTooLong,
                    sourceKey + " " + quoted(source) + " is " + added.reason + "; no image written");
            return result;
        }
        if (added.outcome != AddOutcome::added) {
            problem(BuildProblemKind::sourceUnreadable,
                    sourceKey + " " + quoted(source) + " cannot be read: " + added.reason + "; left out");
        } else {
            sourceOf.push_back(sourceKey + " " + quoted(source));
        }
    }

    // Such images are still written, as the description asks; every sender refuses them.
    const ImageReadResult content = checkImageContent(table);
    // Overlap is looked for only when there is data to program; findOverlap is called directly so
    // the problem can name the sources rather than table indexes.
    if (content.error == ImageReadError::nothingToProgram) {
        problem(BuildProblemKind::nothingToProgram,
                std::string(sourceOf.size() == 1 ? "no source could be read" : "every source is empty") +
                    ": the image holds only its version record and cannot be sent");
    } else if (const auto overlap = findOverlap(table)) {
        char word[16];
        // "0x" and eight hex digits plus the terminator fit the 16-byte buffer.
        std::snprintf(word, sizeof word, "0x%08X", overlap->word);
        problem(BuildProblemKind::sourcesOverlap, sourceOf[static_cast<std::size_t>(overlap->first)] + " and " +
                                                      sourceOf[static_cast<std::size_t>(overlap->second)] +
                                                      " overlap at word " + word +
                                                      ": the image cannot be flashed");
    }

    std::string output;
    // RESULT is read only after every source, so source problems are reported even when no image
    // can be written.
    if (GetPrivateProfileStringA("RESULT", "VALUE", "", output, fileIni) == 0) {
        problem(BuildProblemKind::noResult, "[RESULT] VALUE is missing; no image written");
        return result;
    }
    const ImageWriteResult written = writeFirmwareImage(output.c_str(), table);
    if (!written.ok) {
        problem(BuildProblemKind::imageUnwritable,
                "cannot write the image " + quoted(output) + ": " + written.reason);
        return result;
    }
    // Set even when problems were recorded, so ok() can be false with an image on disk.
    result.imageWritten = true;
    return result;
}

int blockAddVersion(Corvel::FileCopy* filecopy, std::uint32_t version, std::int32_t address) {
    if (filecopy == nullptr || filecopy->full()) return -1;
    Corvel::FileBlock& block = filecopy->blocks[filecopy->count];
    block.size = 4;
    block.address = address;
    // The buffer is sized to 4 bytes before putLe32 writes into it.
    block.data.assign(4, 0);
    Corvel::putLe32(block.data.data(), version);
    ++filecopy->count;
    return 0;
}

int blockAddFile(Corvel::FileCopy* filecopy, const char* filename, std::int32_t address) {
    if (filecopy == nullptr || filename == nullptr) return -1;
    // A table-full or overlong file gives -1 like an unreadable one, and none of them changes the
    // table.
    return Corvel::addSourceFile(*filecopy, filename, address).outcome == Corvel::AddOutcome::added ? 0 : -1;
}
