/*
 * Checks how the firmware reader and writer behave on POSIX systems. Non-regular files are refused
 * on read, a failed write keeps the old image, writes go through symbolic links, file modes are
 * kept or derived from the umask, and a file the user may not write is refused. The writer's
 * temporary files are recognised by ".tmp-" in their name, and most tests check that none is left
 * and that the target's links, mode, owner and inode stay as expected.
 */
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "image/firmware_reader.h"
#include "image/firmware_writer.h"
#include "image_records.h"
#include "temp_dir.h"

namespace Corvel {
namespace {

using namespace Testing;

TEST(FirmwareFile, OnlyRegularFilesAreReadAndOthersAreRefusedAtOnce) {
    TempDir dir;
    const std::string fifo = dir.file("pipe.hex");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A pipe with no writer would block the open; a device would give bytes that are no file's.
    for (const std::string& path : {fifo, dir.path().string(), std::string("/dev/zero")}) {
        FileCopy table;
        const ImageReadResult result = readFirmwareImage(path.c_str(), table);
        EXPECT_EQ(result.error, ImageReadError::cannotOpen) << path;
        EXPECT_FALSE(result.reason.empty()) << path;
        EXPECT_EQ(table.count, 0) << path;
    }
}

int createWithFileSizeLimit(const std::string& path, const FileCopy& table) {
    // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the
    // process.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    // The 4096-byte limit applies to the whole process, which is why this runs only inside the
    // EXPECT_EXIT child.
    setrlimit(RLIMIT_FSIZE, &limit);
    return firmwareCreate(path.c_str(), &table);
}

TEST(FirmwareFile, FailedWriteKeepsThePreviousImageAndLeavesNoTemporary) {
    TempDir dir;
    const std::string path = dir.write("fw.hex", {1, 2, 3});
    FileCopy table;
    addBlock(table, 0, Bytes(100000, 0x5A));

    // A file-size limit makes the writes fail part-way, as a full disk would.
    EXPECT_EXIT(std::_Exit(createWithFileSizeLimit(path, table) == -1 ? 0 : 1), ::testing::ExitedWithCode(0),
                "");
    EXPECT_EQ(readBytes(path), (Bytes{1, 2, 3}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}


namespace fs = std::filesystem;

// Names of temporary files the writer left anywhere under `root`.
std::vector<std::string> leftoverTemporaries(const fs::path& root) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.path().filename().string().find(".tmp-") != std::string::npos)
            found.push_back(entry.path().string());
    return found;
}

// What the link at `at` points to; empty when `at` is no longer a link.
std::string linkText(const fs::path& at) {
    std::error_code notALink;
    // The error_code overload returns an empty path for anything that is not a link, instead of
    // throwing.
    return fs::read_symlink(at, notALink).string();
}

// With followLink false, lstat describes a link itself rather than the file it leads to. A failed
// call is recorded as a test failure and leaves st zeroed.
struct stat statOf(const std::string& path, bool followLink = true) {
    struct stat st {};
    EXPECT_EQ(followLink ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st), 0) << path;
    return st;
}

// Sets the process umask for the object's lifetime and puts the previous one back on destruction.
// umask returns the old mask, which the constructor keeps.
class UmaskScope {
public:
    explicit UmaskScope(mode_t mask) : previous_(::umask(mask)) {}
    ~UmaskScope() { ::umask(previous_); }
    UmaskScope(const UmaskScope&) = delete;
    UmaskScope& operator=(const UmaskScope&) = delete;

private:
    mode_t previous_;
};

FileCopy smallImage() {
    FileCopy table;
    addBlock(table, 0x1000, {0xAA, 0xBB, 0xCC});
    return table;
}

// The expected file for smallImage(): one record of size 3 at 0x1000.
const Bytes smallImageBytes = record(3, 0x1000, {0xAA, 0xBB, 0xCC});

TEST(FirmwareFile, WritesThroughSymbolicLinksAndKeepsThem) {
    struct Link {
        const char* at;
        const char* to;
        bool absolute = false;  // `to` is then taken inside the test directory
    };
    struct Case {
        const char* name;
        std::vector<Link> links;
        const char* target;
        const char* receiver;  // the file the links lead to
        bool receiverExists;
    };
    const Case cases[] = {
        {"relative link beside its file", {{"fw.hex", "real.hex"}}, "fw.hex", "real.hex", true},
        {"absolute link into another directory", {{"a/fw.hex", "b/real.hex", true}}, "a/fw.hex", "b/real.hex",
         true},
        {"relative link read from the link's directory", {{"a/fw.hex", "../b/real.hex"}}, "a/fw.hex",
         "b/real.hex", true},
        {"chain of links", {{"fw.hex", "a/hop.hex"}, {"a/hop.hex", "../b/real.hex"}}, "fw.hex", "b/real.hex",
         true},
        {"dangling link", {{"a/fw.hex", "../b/new.hex"}}, "a/fw.hex", "b/new.hex", false},
    };
    // Under umask 022 a newly created receiver comes out 0644, while an existing one keeps the
    // 0640 set below.
    const UmaskScope mask(022);
    for (const auto& c : cases) {
        TempDir dir;
        fs::create_directory(dir.path() / "a");
        fs::create_directory(dir.path() / "b");
        const std::string receiver = dir.file(c.receiver);
        if (c.receiverExists) {
            dir.write(c.receiver, {9, 9});
            ASSERT_EQ(::chmod(receiver.c_str(), 0640), 0);
        }
        for (const auto& link : c.links)
            fs::create_symlink(link.absolute ? dir.file(link.to) : link.to, dir.path() / link.at);

        const FileCopy table = smallImage();
        const ImageWriteResult result = writeFirmwareImage(dir.file(c.target).c_str(), table);
        ASSERT_TRUE(result.ok) << c.name << ": " << result.reason;

        for (const auto& link : c.links)
            EXPECT_EQ(linkText(dir.path() / link.at), link.absolute ? dir.file(link.to) : link.to)
                << c.name << ": " << link.at;
        // lstat on the receiver must show a regular file, so the write landed at the end of the
        // chain instead of replacing a link.
        EXPECT_TRUE(S_ISREG(statOf(receiver, false).st_mode)) << c.name;
        EXPECT_EQ(readBytes(receiver), smallImageBytes) << c.name;
        EXPECT_EQ(statOf(receiver).st_mode & 07777, c.receiverExists ? 0640u : 0644u) << c.name;
        EXPECT_TRUE(leftoverTemporaries(dir.path()).empty()) << c.name;
    }
}

TEST(FirmwareFile, LinkLoopIsRefusedAndLeftAlone) {
    TempDir dir;
    fs::create_symlink("b.hex", dir.path() / "a.hex");
    fs::create_symlink("a.hex", dir.path() / "b.hex");
    const FileCopy table = smallImage();
    // The two links point at each other, so resolving a.hex fails with ELOOP. The writer reports
    // that error and creates nothing, leaving only the two links.
    const ImageWriteResult result = writeFirmwareImage(dir.file("a.hex").c_str(), table);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.reason, std::strerror(ELOOP));
    EXPECT_EQ(linkText(dir.path() / "a.hex"), "b.hex");
    EXPECT_EQ(linkText(dir.path() / "b.hex"), "a.hex");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 2);
}

TEST(FirmwareFile, ReplacementKeepsTheModeOfTheFileItReplaces) {
    struct Case {
        const char* name;
        int existingMode;  // -1: no file there yet
        mode_t umask;
        unsigned expected;
    };
    // Existing files keep their mode whatever the umask, even 0755 under 077. New files get 0666
    // with the umask bits cleared: 0644 under 022 and 0600 under 077.
    const Case cases[] = {
        {"existing 0640 file", 0640, 022, 0640},
        {"existing 0755 file", 0755, 077, 0755},
        {"existing 0604 file", 0604, 0, 0604},
        {"new file under umask 022", -1, 022, 0644},
        {"new file under umask 077", -1, 077, 0600},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string path = dir.file("fw.hex");
        if (c.existingMode >= 0) {
            dir.write("fw.hex", {1, 2, 3});
            ASSERT_EQ(::chmod(path.c_str(), static_cast<mode_t>(c.existingMode)), 0);
        }
        // The umask is set after any existing file is made and chmodded, so it only affects what
        // the writer creates.
        const UmaskScope mask(c.umask);
        const FileCopy table = smallImage();
        ASSERT_EQ(firmwareCreate(path.c_str(), &table), 0) << c.name;
        EXPECT_EQ(readBytes(path), smallImageBytes) << c.name;
        EXPECT_EQ(statOf(path).st_mode & 07777, c.expected) << c.name;
    }
}

// Runs in a forked child: as root it becomes nobody first, so the file is one it may not write.
[[noreturn]] void writeAsUnprivilegedUser(const std::string& path) {
    if (::geteuid() == 0) {
        constexpr uid_t nobody = 65534;
        // Groups are dropped before the user id, because after setuid to nobody the process could
        // no longer change them.
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) {
            std::cerr << "cannot become nobody: " << std::strerror(errno) << std::endl;
            std::_Exit(2);
        }
    }
    const FileCopy table = smallImage();
    const ImageWriteResult result = writeFirmwareImage(path.c_str(), table);
    std::cerr << "reason: " << result.reason << std::endl;
    // Exit code 0 means the write was refused, 1 that it went through, and 2 that the privileges
    // could not be dropped.
    std::_Exit(result.ok ? 1 : 0);
}

TEST(FirmwareFile, FileTheUserMayNotWriteIsRefusedAndLeftAlone) {
    TempDir dir;
    const std::string path = dir.write("fw.hex", {1, 2, 3});
    if (::geteuid() == 0) {
        // Anyone may rename in the directory; only the file itself is out of reach.
        ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
        ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    } else {
        // When not running as root, read-only permission alone keeps the file out of reach.
        ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    }
    const struct stat before = statOf(path);

    // The child must exit 0, and its stderr must show the EACCES message after "reason: ".
    EXPECT_EXIT(writeAsUnprivilegedUser(path), ::testing::ExitedWithCode(0),
                std::string("reason: ") + std::strerror(EACCES));

    const struct stat after = statOf(path);
    // An unchanged inode, mode and owner show that the file was neither replaced by a rename nor
    // rewritten in place.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(readBytes(path), (Bytes{1, 2, 3}));
    EXPECT_TRUE(leftoverTemporaries(dir.path()).empty());
}

// The temporary file must not be named after the target: a name near the system's limit still builds.
// (Windows' narrow calls stop at 260 characters for the whole path first.)
TEST(FirmwareFile, ANameNearTheSystemsLimitIsWritten) {
    TempDir dir;
    FileCopy table;
    addBlock(table, 0, {1, 2});
    const std::string path = dir.file(std::string(245, 'f') + ".hex");  // 249 bytes, the limit is 255
    ASSERT_EQ(firmwareCreate(path.c_str(), &table), 0);
    EXPECT_EQ(readBytes(path), record(2, 0, {1, 2}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

}  // namespace
}  // namespace Corvel
