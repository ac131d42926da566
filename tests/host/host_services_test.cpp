/*
 * Runs the host's file, folder, text, sleep and data-folder services against real files in
 * temporary folders. Some tests call the services directly, others go through the slots of
 * host_table_defaults(), the table the core uses. A handle from an open call goes to the matching
 * read, write or seek calls and must be closed by the same family. The data-folder test changes
 * the process environment and puts it back at the end.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "host/platform/data_folder.h"
#include "host/services/host_services.h"
#include "host/services/host_table.h"
#include "tests/host/temp_dir.h"

using namespace host;

namespace {

// The path names the stream's open descriptor, so it works only while the caller keeps the stream
// open.
std::string descriptorPath(std::FILE *stream) { return "/proc/self/fd/" + std::to_string(fileno(stream)); }

} // namespace

TEST(DescriptorPath, ParsesOnlyACompleteNonNegativeNumber)
{
    // 99999999999 is too large for an int and must be refused rather than wrapped to some other
    // descriptor. Signs, spaces, trailing letters and a missing number are refused as well.
    struct Case {
        const char *path;
        bool parses;
        int number;
    } cases[] = {
        {"/proc/self/fd/0", true, 0},     {"/proc/self/fd/17", true, 17},   {"/proc/self/fd/12abc", false, 0},
        {"/proc/self/fd/", false, 0},     {"/proc/self/fd/-3", false, 0},   {"/proc/self/fd/+3", false, 0},
        {"/proc/self/fd/ 3", false, 0},   {"/proc/self/fdx/3", false, 0},  {"/proc/self/fd/99999999999", false, 0},
        {"relative/proc/self/fd/3", false, 0},
    };
    for (const Case &c : cases) {
        // Starts at -1 so that a parser that leaves it unset cannot pass the case that expects 0.
        int number = -1;
        EXPECT_EQ(parse_descriptor_path(c.path, &number), c.parses) << c.path;
        if (c.parses) {
            EXPECT_EQ(number, c.number) << c.path;
        }
    }
}

TEST(HostOpen, ReadModeRefusesMissingFilesAndDirectoriesByNameAndByDescriptor)
{
    TempDir dir;
    // On Linux fopen() can open a folder for reading and only the reads fail, so refusing it here
    // takes a check of its own.
    EXPECT_EQ(host_open(dir.path().c_str(), 0), nullptr);
    EXPECT_EQ(host_open(dir.path("missing").c_str(), 0), nullptr);
    EXPECT_EQ(host_open("/proc/self/fd/987654", 0), nullptr) << "a descriptor that is not open";

    std::string file = dir.file("image.xdf", "abcdef");
    std::FILE *held = std::fopen(file.c_str(), "rb");
    ASSERT_NE(held, nullptr);
    void *byDescriptor = host_open(descriptorPath(held).c_str(), 0);
    ASSERT_NE(byDescriptor, nullptr);
    char buffer[8] = {};
    // Asks for 8 bytes of a 6-byte file and gets the count really read. The zeroed rest of the
    // buffer ends the string for the next check.
    EXPECT_EQ(host_read(byDescriptor, buffer, 8), 6);
    EXPECT_STREQ(buffer, "abcdef");
    host_close(byDescriptor);
    std::fclose(held);
}

TEST(HostOpen, TrailingLettersMakeAnOrdinaryPath)
{
    // "/proc/self/fd/<n>x" is not a descriptor path: it is checked by name and does not exist.
    TempDir dir;
    std::FILE *held = std::fopen(dir.file("a", "1").c_str(), "rb");
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(host_open((descriptorPath(held) + "x").c_str(), 0), nullptr);
    std::fclose(held);
}

TEST(HostOpen, ReadOnlyFileOpensForReadingAndRefusesWrites)
{
    TempDir dir;
    std::string file = dir.file("ro.dim", "0123456789");
    std::filesystem::permissions(file, std::filesystem::perms::owner_read);
    // Root may write whatever the permission bits say. If this probe can open the file for
    // writing, the refusal below cannot be tested.
    if (std::FILE *probe = std::fopen(file.c_str(), "r+b")) {
        std::fclose(probe);
        GTEST_SKIP() << "permissions are not enforced for this user";
    }
    void *stream = host_open(file.c_str(), 0);
    ASSERT_NE(stream, nullptr);
    char buffer[4] = {};
    EXPECT_EQ(host_read(stream, buffer, 4), 4);
    // The refused write reports 0 bytes instead of breaking the stream.
    EXPECT_EQ(host_write(stream, "zz", 2), 0);
    // The stream stays usable after the failed write.
    EXPECT_EQ(host_seek(stream, 0, 0), 0);
    EXPECT_EQ(host_read(stream, buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    host_close(stream);
    EXPECT_EQ(readAll(file), "0123456789");
}

TEST(HostOpen, CreateModeTruncatesAndSeekWorksBeyond4GiB)
{
    TempDir dir;
    std::string file = dir.file("big.hdf", "old contents");
    void *stream = host_open(file.c_str(), 1);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(host_seek(stream, 0, 2), 0) << "truncated";
    // A position kept in 32 bits would wrap to 10 here, so the checks below would fail.
    const int64_t far = (int64_t(1) << 32) + 10; // a sparse file past 4 GiB
    EXPECT_EQ(host_seek(stream, far, 0), far);
    EXPECT_EQ(host_write(stream, "xy", 2), 2);
    EXPECT_EQ(host_seek(stream, 0, 2), far + 2);
    // Whence 1 counts from the current position, which the seek before left at far + 2. Each
    // successful seek returns the new position.
    EXPECT_EQ(host_seek(stream, -2, 1), far);
    EXPECT_EQ(host_seek(stream, 0, 7), far + 2) << "any other whence counts from the end";
    char buffer[2] = {};
    // Needed because the last seek left the position at the end. A C stream also needs a seek
    // between writing and reading.
    EXPECT_EQ(host_seek(stream, far, 0), far);
    EXPECT_EQ(host_read(stream, buffer, 2), 2);
    EXPECT_EQ(std::string(buffer, 2), "xy");
    host_close(stream);
}

TEST(HostTable, DefaultsFillTheServiceSlotsOnly)
{
    x68k_host_ops ops = host_table_defaults();
    EXPECT_TRUE(ops.open && ops.close && ops.read && ops.write && ops.seek && ops.dir_open && ops.dir_read &&
                ops.dir_close && ops.log && ops.now_us && ops.rename && ops.remove);
    // These four slots belong to other parts of the host. mac::setup_machine fills midi_out and
    // audio_out and leaves the other two null.
    EXPECT_EQ(ops.midi_out, nullptr);
    EXPECT_EQ(ops.audio_out, nullptr);
    EXPECT_EQ(ops.opm_event, nullptr);
    EXPECT_EQ(ops.media_ready, nullptr);

    TempDir dir;
    void *stream = ops.open(dir.path("f").c_str(), 1);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(ops.write(stream, "12345", 5), 5);
    EXPECT_EQ(ops.seek(stream, 0, 2), 5);
    EXPECT_EQ(ops.seek(stream, 0, 0), 0);
    ops.close(stream);
    uint64_t a = ops.now_us(), b = ops.now_us();
    // Equality is allowed, because both calls may fall within the same microsecond.
    EXPECT_LE(a, b);
}

TEST(HostTable, SeekSlotNeverWrapsAPositionItCannotHold)
{
    TempDir dir;
    x68k_host_ops ops = host_table_defaults();
    void *stream = ops.open(dir.path("sparse.hds").c_str(), 1);
    ASSERT_NE(stream, nullptr);
    // 2147484160, while a signed 32-bit number ends at 2147483647.
    const int64_t size = (int64_t(1) << 31) + 512; // past what 32 bits hold
    // Writing one byte at size - 1 gives the file its full length without filling it. It uses
    // host_seek, since the table's slot may be too narrow for this position.
    ASSERT_EQ(host_seek(stream, size - 1, 0), size - 1);
    ASSERT_EQ(host_write(stream, "z", 1), 1);
    auto end = ops.seek(stream, 0, 2);
    if constexpr (sizeof end >= 8)
        EXPECT_EQ(int64_t(end), size);
    else
        EXPECT_EQ(end, -1) << "a 32-bit slot reports -1 instead of a wrapped position";
    // The stream stays usable after a position that the slot could not report.
    EXPECT_EQ(ops.seek(stream, 0, 0), 0);
    ops.close(stream);
}

TEST(DirectoryListing, SkipsDotsMarksFoldersAndEndsOnEmpty)
{
    TempDir dir;
    dir.file("one.xdf", "1");
    dir.file("two.hdf", "2");
    std::filesystem::create_directory(dir.path("games"));
    std::filesystem::create_directory(dir.path("empty"));

    void *listing = host_dir_open(dir.path().c_str());
    ASSERT_NE(listing, nullptr);
    // Sets, because the order of a directory listing is not defined.
    std::set<std::string> files, folders;
    x68k_dir_entry entry{};
    while (host_dir_read(listing, &entry))
        (entry.is_directory ? folders : files).insert(entry.name);
    host_dir_close(listing);
    EXPECT_EQ(files, (std::set<std::string>{"one.xdf", "two.hdf"}));
    EXPECT_EQ(folders, (std::set<std::string>{"games", "empty"}));

    void *empty = host_dir_open(dir.path("empty").c_str());
    ASSERT_NE(empty, nullptr);
    // The folder still contains "." and "..", but they are skipped, so the first read already
    // reports the end.
    EXPECT_EQ(host_dir_read(empty, &entry), 0);
    host_dir_close(empty);
    EXPECT_EQ(host_dir_open(dir.path("missing").c_str()), nullptr);

    // The plain listing returns the dots like any other name.
    DirListing *plain = list_dir_begin(dir.path("empty").c_str());
    ASSERT_NE(plain, nullptr);
    std::set<std::string> names;
    // Each name is copied into the set before the next call, so the test does not depend on how
    // long the returned pointer stays valid.
    while (const char *name = list_dir_next(plain))
        names.insert(name);
    list_dir_end(plain);
    EXPECT_EQ(names, (std::set<std::string>{".", ".."}));
}

TEST(DirectoryListing, LongNamesAreCutTo255Bytes)
{
    TempDir dir;
    // 255 bytes is the usual limit for a file name on Linux, so a name of that length has to come
    // back whole, with its terminator.
    std::string name(255, 'n');
    dir.file(name, "x");
    void *listing = host_dir_open(dir.path().c_str());
    ASSERT_NE(listing, nullptr);
    x68k_dir_entry entry{};
    ASSERT_EQ(host_dir_read(listing, &entry), 1);
    EXPECT_EQ(std::string(entry.name), name);
    EXPECT_EQ(entry.is_directory, 0);
    host_dir_close(listing);
}

TEST(ReplaceFile, MovesOverTheTargetOrLeavesBothUnchanged)
{
    TempDir dir;
    std::string target = dir.file("settings.ini", "old");
    std::string source = dir.file("settings.ini.tmp", "new");
    EXPECT_EQ(replace_file(source.c_str(), target.c_str()), 0);
    EXPECT_EQ(readAll(target), "new");
    EXPECT_FALSE(std::filesystem::exists(source));

    // A target in a folder that does not exist: the move fails, the source stays.
    std::string again = dir.file("again.tmp", "again");
    // The failed move must not lose the source, which would be the only copy of newly written
    // settings.
    EXPECT_EQ(replace_file(again.c_str(), dir.path("nowhere/settings.ini").c_str()), -1);
    EXPECT_EQ(readAll(again), "again");
    EXPECT_EQ(replace_file(dir.path("missing.tmp").c_str(), target.c_str()), -1);
    EXPECT_EQ(readAll(target), "new");
    x68k_host_ops ops = host_table_defaults();
    // The table's rename also replaces an existing target.
    EXPECT_EQ(ops.rename(again.c_str(), target.c_str()), 0);
    EXPECT_EQ(readAll(target), "again");
}

// The machine removes its temporary files by name; a descriptor path names no file it made.
TEST(HostTable, RemoveTakesNamedFilesOnly)
{
    TempDir dir;
    std::string temp = dir.file("disk.xdf.tmp", "partial");
    x68k_host_ops ops = host_table_defaults();
    EXPECT_EQ(ops.remove(temp.c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(temp));
    // The file is already gone, so the second removal reports -1.
    EXPECT_EQ(ops.remove(temp.c_str()), -1);
    EXPECT_EQ(ops.remove("/proc/self/fd/0"), -1);
    EXPECT_EQ(ops.remove(nullptr), -1);
}

TEST(SleepUs, RoundsUpToWholeMilliseconds)
{
    using Clock = std::chrono::steady_clock;
    // Sleeps can last longer than asked but not shorter, so the non-zero cases check only a lower
    // bound. The steady clock keeps changes of the system time out of the result.
    auto measure = [](uint32_t us) {
        auto t0 = Clock::now();
        sleep_us(us);
        return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count();
    };
    EXPECT_GE(measure(1), 1000);
    EXPECT_GE(measure(1000), 1000);
    EXPECT_GE(measure(1001), 2000);
    // Zero is not rounded up to a millisecond.
    EXPECT_LT(measure(0), 1000);
}

TEST(TextConversion, RoundTripsAndGivesEmptyForBadText)
{
    const std::string utf8 = "Vonta \xE3\x83\x95\xE3\x82\xA9\xE3\x83\xAB\xE3\x83\x80 \xF0\x9F\x8E\xB5";
    std::u16string wide = wide_from_utf8(utf8);
    // Six units for the word and its space, four for the three-byte characters, one for the second
    // space and two for the last character, which lies beyond FFFFh and takes a surrogate pair: 13
    // in all.
    EXPECT_EQ(wide.size(), 6u + 4u + 1u + 2u);
    EXPECT_EQ(utf8_from_wide(wide.c_str()), utf8);
    EXPECT_EQ(wide_from_utf8("\xC0\x80"), u"") << "overlong";
    EXPECT_EQ(wide_from_utf8("ab\xE3\x83"), u"") << "cut sequence";
    // D800h is the first half of a surrogate pair and 'b' cannot be the second. The whole result
    // becomes empty instead of keeping the valid 'a'.
    const char16_t lone[] = {u'a', 0xD800, u'b', 0};
    EXPECT_EQ(utf8_from_wide(lone), "");
    // The length is given because the constructor would otherwise stop at the zero byte.
    // wide_from_utf8 stops there as well, while wide_from_utf8_bytes converts all three bytes.
    std::string withNul("a\0b", 3);
    EXPECT_EQ(wide_from_utf8(withNul), u"a");
    EXPECT_EQ(wide_from_utf8_bytes(withNul), std::u16string(u"a\0b", 3));
}

TEST(DataFolder, UsesXdgDataHomeOrHomeAndCreatesIt)
{
    TempDir dir;
    const char *oldXdg = std::getenv("XDG_DATA_HOME");
    const char *oldHome = std::getenv("HOME");
    // The texts are copied now, because setenv may invalidate what getenv returned. Afterwards the
    // old pointers serve only to tell a variable that was unset from one that was set.
    std::string savedXdg = oldXdg ? oldXdg : "", savedHome = oldHome ? oldHome : "";

    // Neither "xdg" nor "data" has been created, so the call has to make every level of the path.
    setenv("XDG_DATA_HOME", dir.path("xdg/data").c_str(), 1);
    EXPECT_EQ(platform::dataFolder(), dir.path("xdg/data/Vonta"));
    EXPECT_TRUE(std::filesystem::is_directory(dir.path("xdg/data/Vonta")));

    // A relative XDG_DATA_HOME is ignored, and the folder under HOME is used just as if the
    // variable were unset.
    setenv("XDG_DATA_HOME", "relative/not/allowed", 1);
    setenv("HOME", dir.path("home").c_str(), 1);
    EXPECT_EQ(platform::dataFolder(), dir.path("home/.local/share/Vonta"));
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(platform::dataFolder(), dir.path("home/.local/share/Vonta"));

    setenv("XDG_DATA_HOME", ("/" + std::string(300, 'x')).c_str(), 1);
    EXPECT_EQ(platform::dataFolder(), "") << "a path of 300 bytes or more is refused";

    // Later tests share this environment. The checks above use EXPECT, which goes on after a
    // failure, so these lines are still reached.
    if (oldXdg) setenv("XDG_DATA_HOME", savedXdg.c_str(), 1); else unsetenv("XDG_DATA_HOME");
    if (oldHome) setenv("HOME", savedHome.c_str(), 1); else unsetenv("HOME");
}
