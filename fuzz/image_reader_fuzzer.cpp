// Image files from the fuzz input, read from a regular file and from a pipe into a table that may already
// hold records: a refused image leaves the table as it was, an accepted one adds exactly the file's whole
// records, and the table written out again reads back the same. A named pipe with no writer is refused at
// once.
#include <fcntl.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fuzz_check.h"
#include "image/firmware_reader.h"
#include "image/firmware_writer.h"
#include "platform/system/little_endian.h"
#include "temp_folder.h"

namespace Corvel::Fuzzing {
namespace {

struct Expected {
    ImageReadError error = ImageReadError::none;
    std::vector<FileBlock> records;
};

// The README's record layout, read without the reader's code: size, word address, data; a file that ends
// inside a size or address word is refused as cut.
Expected expectedRead(const std::vector<std::uint8_t>& bytes, std::int32_t alreadyHeld) {
    Expected expected;
    std::size_t at = 0;
    while (bytes.size() - at >= 8) {
        const std::int32_t size = getLe32Signed(&bytes[at]);
        const std::int32_t address = getLe32Signed(&bytes[at + 4]);
        at += 8;
        if (size < 0) return {ImageReadError::negativeSize, {}};
        if (alreadyHeld + static_cast<std::int64_t>(expected.records.size()) >= FileCopy::capacity)
            return {ImageReadError::tooManyRecords, {}};
        if (static_cast<std::size_t>(size) > bytes.size() - at) return {ImageReadError::truncatedData, {}};
        FileBlock block;
        block.size = size;
        block.address = address;
        block.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                          bytes.begin() + static_cast<std::ptrdiff_t>(at + static_cast<std::size_t>(size)));
        expected.records.push_back(std::move(block));
        at += static_cast<std::size_t>(size);
    }
    if (at < bytes.size()) return {ImageReadError::cutRecord, {}};
    return expected;
}

bool sameBlock(const FileBlock& a, const FileBlock& b) {
    return a.size == b.size && a.address == b.address && a.data == b.data;
}

bool sameTable(const FileCopy& a, const FileCopy& b) {
    if (a.count != b.count) return false;
    for (int i = 0; i < FileCopy::capacity; ++i)
        if (!sameBlock(a.blocks[i], b.blocks[i])) return false;
    return true;
}

FileCopy heldTable(FuzzedDataProvider& input) {
    constexpr std::int32_t counts[] = {0, 0, 0, 1, 2, 62, 63, 64};
    FileCopy table;
    const std::int32_t held = counts[input.ConsumeIntegralInRange(0, 7)];
    for (std::int32_t i = 0; i < held; ++i) {
        FileBlock& block = table.blocks[table.count++];
        block.size = i % 5;
        block.address = 0x100 * i;
        block.data.assign(static_cast<std::size_t>(block.size), static_cast<std::uint8_t>(i));
    }
    return table;
}

void checkRead(const char* source, const ImageReadResult& result, const FileCopy& before,
               const FileCopy& after, const Expected& expected, bool exact, const TempFolder& folder) {
    if (!result.ok()) {
        if (!sameTable(before, after)) fail("%s: a refused image changed the table", source);
        if (result.reason.empty()) fail("%s: refused without a reason", source);
        if (exact && result.error != expected.error)
            fail("%s: refused as %d, the layout says %d", source, static_cast<int>(result.error),
                 static_cast<int>(expected.error));
        return;
    }
    if (expected.error != ImageReadError::none) fail("%s: accepted an image the layout refuses", source);
    FileCopy want = before;
    for (const FileBlock& record : expected.records) want.blocks[want.count++] = record;
    if (!sameTable(want, after)) fail("%s: the table is not the held records and the file's records", source);

    const std::string rewritten = folder.file("rewritten.hex");
    const ImageWriteResult written = writeFirmwareImage(rewritten.c_str(), after);
    if (!written.ok) fail("%s: cannot write the table again: %s", source, written.reason.c_str());
    FileCopy again;
    const ImageReadResult reread = readFirmwareImage(rewritten.c_str(), again);
    if (!reread.ok() || !sameTable(after, again))
        fail("%s: the rewritten table reads back otherwise", source);
}

}  // namespace
}  // namespace Corvel::Fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace Corvel;
    using namespace Corvel::Fuzzing;
    static const TempFolder folder;
    static const std::string imagePath = folder.file("image.hex");
    // A named pipe that no one writes: opening it to read would wait for ever.
    static const std::string fifoPath = [] {
        const std::string path = folder.file("image.fifo");
        if (::mkfifo(path.c_str(), 0600) != 0) fail("cannot make %s", path.c_str());
        return path;
    }();
    FuzzedDataProvider input(data, size);
    const FileCopy held = heldTable(input);
    const std::vector<std::uint8_t> bytes = input.ConsumeRemainingBytes<std::uint8_t>();
    const Expected expected = expectedRead(bytes, held.count);

    TempFolder::write(imagePath, bytes.data(), bytes.size());
    FileCopy fromFile = held;
    const ImageReadResult fileResult = readFirmwareImage(imagePath.c_str(), fromFile);
    checkRead("file", fileResult, held, fromFile, expected, true, folder);

    FileCopy fromFifo = held;
    const ImageReadResult fifoResult = withinTime("reading a named pipe", std::chrono::seconds(5), [&] {
        return readFirmwareImage(fifoPath.c_str(), fromFifo);
    });
    if (fifoResult.ok()) fail("a named pipe was read as an image");
    checkRead("named pipe", fifoResult, held, fromFifo, expected, false, folder);

    // The whole image fits the pipe, so no writer has to wait on the reader. A pipe may be refused
    // outright; what it yields must be what the file yields.
    int ends[2];
    if (bytes.size() > 60000 || ::pipe2(ends, O_CLOEXEC) != 0) return 0;
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::write(ends[1], bytes.data() + sent, bytes.size() - sent);
        if (n <= 0) fail("cannot fill the pipe");
        sent += static_cast<std::size_t>(n);
    }
    ::close(ends[1]);
    const std::string pipePath = "/dev/fd/" + std::to_string(ends[0]);
    FileCopy fromPipe = held;
    const ImageReadResult pipeResult = readFirmwareImage(pipePath.c_str(), fromPipe);
    ::close(ends[0]);
    checkRead("pipe", pipeResult, held, fromPipe, expected, false, folder);
    return 0;
}
