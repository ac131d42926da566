/*
 * Feeds the ROM importer small made-up files, folders and archives and compares what lands in the
 * data folder. Some tests call the import functions directly and check the returned name or count;
 * others go through run_job, which starts the worker and hands back its log. The full list of data
 * files is the usual final check, since it also shows leftovers and files in wrong places. The
 * remaining tests cover size limits, the copy helper and the status texts.
 */
#include <fcntl.h>
#include <unistd.h>

#include "host/synth/module_facts.h"
#include "tests/ui_roms/import_fixture.h"
#include "ui/rom_files.h"
#include "ui/rom_manager.h"

using zipfix::Bytes;
using zipfix::make_zip;
using zipfix::pattern;

// The size alone picks the ROM and the returned name: 131072 bytes become iplrom.dat, while 131071
// and 131073 return an empty string. The source names, such as rom8192.bin, play no part.
TEST_F(ImportTest, MachineRomsByExactSize) {
    struct Case {
        std::size_t size;
        const char* rom;
    } cases[] = {{8192, "scsiexrom.dat"}, {131072, "iplrom.dat"}, {786432, "cgrom.dat"},
                 {131073, ""}, {131071, ""}, {0, ""}, {8193, ""}};
    for (const auto& c : cases) {
        // The size is also the seed, so the files differ in content as well as in length.
        const Bytes bytes = pattern(c.size, static_cast<std::uint32_t>(c.size));
        const std::string path = write("rom" + std::to_string(c.size) + ".bin", bytes);
        EXPECT_EQ(ui::rom_import_machine_file(data.string(), path), c.rom) << c.size;
        if (*c.rom) {
            EXPECT_EQ(read(data / c.rom), bytes) << c.size;
        }
    }
    // Checked after the loop, so it also proves that the refused sizes left nothing behind.
    EXPECT_EQ(data_files(), (std::set<std::string>{"scsiexrom.dat", "iplrom.dat", "cgrom.dat"}));
    EXPECT_EQ(ui::rom_import_machine_file(data.string(), src.string()), "");  // a folder
    EXPECT_EQ(ui::rom_import_machine_file(data.string(), (src / "missing").string()), "");
    EXPECT_EQ(ui::rom_import_machine_file("", write("x.bin", pattern(8192))), "");
}

TEST_F(ImportTest, MachineRomThroughAnOpenDescriptor) {
    const Bytes bytes = pattern(131072, 9);
    const std::string path = write("ipl", bytes);
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // The path is a link under /proc whose last part is just a number, so the importer has to look
    // at the open file behind it to find the 131072 bytes.
    EXPECT_EQ(ui::rom_import_machine_file(data.string(), "/proc/self/fd/" + std::to_string(fd)),
              "iplrom.dat");
    ::close(fd);
    EXPECT_EQ(read(data / "iplrom.dat"), bytes);
}

TEST_F(ImportTest, MachineRomJobLogsOneLinePerPathInOrder) {
    const std::string ipl = write("IPL.ROM", pattern(131072));
    // On Linux the backslash is an ordinary character of the file name, yet the log is expected to
    // show only what follows it.
    const std::string cg = write("a\\CG.ROM", pattern(786432));
    const std::string bad = write("bad.bin", pattern(131073));
    // An empty target selects the machine ROMs. The bad file sits in the middle to show that the
    // job goes on after a failure.
    const auto log = run_job({cg, bad, ipl}, "");
    EXPECT_EQ(log, (std::vector<std::string>{"cgrom.dat \u2190 CG.ROM", "cannot use bad.bin",
                                             "iplrom.dat \u2190 IPL.ROM"}));
    // Machine ROMs do not belong to a module folder, so no folder rescan is expected.
    EXPECT_EQ(scans.load(), 0);
    std::lock_guard<std::mutex> lock(ui::rom_import_mutex);
    EXPECT_FALSE(ui::rom_import_busy);
}

TEST_F(ImportTest, ModuleFilesFoldersAndArchivesWithTheirLogLines) {
    const Bytes a = pattern(3000, 1), b = pattern(70000, 2), c = pattern(10, 3);
    const std::string plain = write("SC55_ROM.BIN", a);
    // Of the five files in this tree two count: names with a leading dot, and whatever lies in
    // .git or __MACOSX, are passed over. ROM2.BIN loses its "sub" folder on the way.
    write("tree/ROM1.BIN", a);
    write("tree/.hidden", c);
    write("tree/sub/ROM2.BIN", b);
    write("tree/__MACOSX/ROM3.BIN", c);
    write("tree/.git/ROM4.BIN", c);
    // The number after the data is the ZIP method, 0 for stored and 8 for deflated. Three members
    // are counted although both W.BIN end up as one file.
    const std::string zip = write("roms.zip", make_zip({{"a/b/ROM.BIN", a, 0}, {"x/W.BIN", b, 8},
                                                        {"y/W.BIN", c, 8}, {"__MACOSX/._W.BIN", c}}));
    const std::string upper = write("ROMS.ZIP", make_zip({{"ONE.BIN", a, 8}}));
    // The mixed-case ending is still unpacked, as TWO.BIN below shows, but its log line has the
    // form used for a plain file.
    const std::string mixed = write("roms.Zip", make_zip({{"TWO.BIN", b, 8}}));
    const std::string sf = write("piano.sf2", c);

    const auto log = run_job({plain, (src / "tree").string(), zip, upper, mixed}, "sc88pro");
    EXPECT_EQ(log, (std::vector<std::string>{
                       "sc88pro/SC55_ROM.BIN", "sc88pro: 2 files from tree",
                       "sc88pro: 3 files from roms.zip", "sc88pro: 1 file from ROMS.ZIP",
                       "sc88pro/roms.Zip"}));
    EXPECT_EQ(run_job({sf}, "soundfonts"), (std::vector<std::string>{"soundfonts/piano.sf2"}));
    EXPECT_EQ(data_files(), (std::set<std::string>{"sc88pro/SC55_ROM.BIN", "sc88pro/ROM1.BIN",
                                                   "sc88pro/ROM2.BIN", "sc88pro/ROM.BIN",
                                                   "sc88pro/W.BIN", "sc88pro/ONE.BIN",
                                                   "sc88pro/TWO.BIN", "soundfonts/piano.sf2"}));
    EXPECT_EQ(read(data / "sc88pro/ROM2.BIN"), b);
    EXPECT_EQ(read(data / "sc88pro/ROM.BIN"), a);
    EXPECT_EQ(read(data / "sc88pro/W.BIN"), c);  // the later member of the same name
    EXPECT_EQ(read(data / "sc88pro/TWO.BIN"), b);
    // One rescan for each path imported: five in the first job and one in the second.
    EXPECT_EQ(scans.load(), 6);
}

// An archive member may be as large as the largest file the folder's module reads, no larger;
// the import knows no folder but the modules' and the SoundFonts'.
TEST(ImportLimits, FollowTheModulesLargestFiles) {
    // Starts at 1, so kind 0 is not held to this rule.
    for (int k = 1; k < modules::kKindCount; ++k) {
        const modules::ModuleFacts& facts = synth::kind_info(modules::ModuleKind(k));
        EXPECT_EQ(ui::rom_folder_max_file_size(facts.folder), facts.largest_file) << facts.folder;
    }
    // SoundFonts have no module to set their limit; theirs is 2147483647 bytes, the largest signed
    // 32-bit value.
    EXPECT_EQ(ui::rom_folder_max_file_size(synth::kSoundFontFolder), 0x7FFFFFFFu);
    // Zero stands for a folder the importer does not know; "SC55" shows that the case of the name
    // matters.
    for (const char* other : {"", "OFF", "games", "SC55"}) EXPECT_EQ(ui::rom_folder_max_file_size(other), 0u) << other;
}

TEST_F(ImportTest, BadArchivesWriteNothing) {
    const Bytes d = pattern(4096, 5);
    Bytes truncated = make_zip({{"A.BIN", d, 8}});
    // A ZIP is read from the end record at its tail, which takes at least 22 bytes, so losing 30
    // bytes breaks it.
    truncated.erase(truncated.end() - 30, truncated.end());
    // Where GOOD.BIN comes first, a usable member precedes the bad one and must not be left
    // behind. 0xC0000000 is a declared size of 3221225472 bytes, 1048577 is one byte over 1 MiB,
    // and sizes of 0xFFFFFFFF are ZIP64's sign that the real ones are stored elsewhere.
    struct Case {
        const char* what;
        Bytes zip;
    } cases[] = {
        {"wrong CRC", make_zip({{"GOOD.BIN", d, 8}, {"A.BIN", d, 0, 0xDEADBEEFu}})},
        {"truncated", truncated},
        {"3 GiB member", make_zip({{"GOOD.BIN", d}, {"BIG.BIN", d, 8, std::nullopt, 0xC0000000u}})},
        {"over the folder's largest ROM", make_zip({{"BIG.BIN", pattern(1048577), 8}})},
        {"only skipped entries", make_zip({{"__MACOSX/A.BIN", d}, {".A.BIN", d}, {"dir/", {}}})},
        {"ZIP64", make_zip({{"A.BIN", d, 0, std::nullopt, 0xFFFFFFFFu, 0xFFFFFFFFu}})},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string path = write("bad" + std::to_string(n++) + ".zip", c.zip);
        EXPECT_EQ(ui::rom_import_archive(data.string(), "sc55", path), -1) << c.what;
        EXPECT_TRUE(data_files().empty()) << c.what;
    }
    // The same refusal seen through a job: one log line, and no rescan because nothing was
    // written.
    EXPECT_EQ(run_job({write("bad.zip", cases[0].zip)}, "sc55"),
              (std::vector<std::string>{"cannot use bad.zip"}));
    EXPECT_TRUE(data_files().empty());
    EXPECT_EQ(scans.load(), 0);
}

// Records that point at one member's deflated data would turn a small archive into any number
// of large files; a set of members larger than the folder ever takes is refused uninflated.
TEST_F(ImportTest, ArchivesThatOutgrowWhatTheyHoldWriteNothing) {
    const Bytes zeros(1 << 20, 0);
    auto named = [](int i) {
        std::string name = std::to_string(i);
        name += ".BIN";
        return name;
    };
    std::vector<zipfix::Member> shared{{named(0), zeros, 8}};
    for (int i = 1; i < 50; ++i) {
        shared.emplace_back(named(i), Bytes{});
        // This member has no data of its own; its record points at member 0's, so 50 records
        // promise 50 MiB from one deflated block.
        shared.back().data_of = 0;
    }
    const Bytes bomb = make_zip(shared);
    // Makes sure the archive really is small, or the case would not test what it claims.
    EXPECT_LT(bomb.size(), 20000u);
    std::vector<zipfix::Member> many;
    for (int i = 0; i < 17; ++i) many.emplace_back(named(i), zeros, 8);
    const struct {
        const char* what;
        Bytes zip;
    } cases[] = {{"50 records over one member's data", bomb}, {"17 members of 1 MiB for sc55", make_zip(many)}};
    int n = 0;
    for (const auto& c : cases) {
        const std::string path = write("big" + std::to_string(n++) + ".zip", c.zip);
        EXPECT_EQ(ui::rom_import_archive(data.string(), "sc55", path), -1) << c.what;
        EXPECT_TRUE(data_files().empty()) << c.what;
    }
    // With one member fewer the archive holds 16 MiB and is accepted, which places the limit for
    // sc55 between 16 and 17 such members.
    many.pop_back();
    EXPECT_EQ(ui::rom_import_archive(data.string(), "sc55", write("fits.zip", make_zip(many))), 16);
}

// A member that fails after others were inflated leaves no temporary file behind.
TEST_F(ImportTest, FailingMemberRemovesTheInflatedOnes) {
    const Bytes d = pattern(5000, 9);
    // Only the last member has a wrong checksum, so A.BIN and B.BIN have been inflated by the time
    // the failure shows.
    const std::string path =
        write("late.zip", make_zip({{"A.BIN", d, 8}, {"B.BIN", d, 8}, {"C.BIN", d, 8, 0x12345678u}}));
    EXPECT_EQ(ui::rom_import_archive(data.string(), "sc55", path), -1);
    EXPECT_TRUE(data_files().empty());
}

TEST_F(ImportTest, MemberNamesNeverLeaveTheTargetFolder) {
    const Bytes d = pattern(100);
    // Only the last part of a member's name is used: "../../y" becomes cm64/y, and the absolute
    // "/abs/z" becomes cm64/z.
    const std::string path = write("up.zip", make_zip({{"../x", d}, {"../../y", d, 8}, {"/abs/z", d}}));
    EXPECT_EQ(ui::rom_import_archive(data.string(), "cm64", path), 3);
    EXPECT_EQ(data_files(), (std::set<std::string>{"cm64/x", "cm64/y", "cm64/z"}));
    EXPECT_FALSE(fs::exists(root / "x"));
}

TEST_F(ImportTest, RefusedTargetsAndEmptyInputs) {
    const std::string file = write("ROM.BIN", pattern(10));
    // The source file is usable in this and the next two calls, so the refusal can only come from
    // the target or the data folder.
    EXPECT_EQ(ui::rom_import_archive(data.string(), "games", file), -1);
    EXPECT_EQ(ui::rom_import_archive(data.string(), "../sc55", file), -1);
    EXPECT_EQ(ui::rom_import_archive("", "sc55", file), -1);
    EXPECT_EQ(ui::rom_import_archive(data.string(), "sc55", ""), -1);
    EXPECT_EQ(ui::rom_import_archive(data.string(), "sc55", (src / "none").string()), -1);
    write("empty/.only", pattern(10));
    // A folder with nothing to import is a failure, -1, not a success with a count of 0.
    EXPECT_EQ(ui::rom_import_archive(data.string(), "sc55", (src / "empty").string()), -1);
    // A ".zip" that is not an archive is taken as a plain file.
    const std::string fake = write("notes.zip", Bytes{'h', 'i'});
    EXPECT_EQ(ui::rom_import_archive(data.string(), "mu2000", fake), 1);
    EXPECT_EQ(data_files(), (std::set<std::string>{"mu2000/notes.zip"}));
}

TEST_F(ImportTest, SecondImportWhileOneRunsIsDropped) {
    std::atomic<bool> release{false};
    std::atomic<bool> inside{false};
    // Holds the first job open inside its rescan until the test lets go, at most about 10 s, so
    // that the second start surely meets a running job.
    ui::rom_import_set_rescan([&] {
        inside = true;
        for (int i = 0; i < 2000 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    const std::string first = write("A.BIN", pattern(10));
    const std::string second = write("B.BIN", pattern(10));
    ui::rom_import_start({first}, "sc55");
    for (int i = 0; i < 2000 && !inside; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ui::rom_import_start({second}, "sc55");
    {
        // Taking the lock here relies on the worker not holding this mutex while it calls the
        // rescan.
        std::lock_guard<std::mutex> lock(ui::rom_import_mutex);
        EXPECT_TRUE(ui::rom_import_busy);
        EXPECT_EQ(ui::rom_import_log, (std::vector<std::string>{"IMPORTING\u2026"}));
    }
    // Has to come before run_job, or the worker would sit in the callback. The job must also end
    // before the test returns, because the callback refers to these local flags.
    release = true;
    EXPECT_EQ(run_job({}, "sc55"), (std::vector<std::string>{"sc55/A.BIN"}));  // waits only
    EXPECT_EQ(data_files(), (std::set<std::string>{"sc55/A.BIN"}));
}

TEST_F(ImportTest, CopyThroughATemporaryFile) {
    const Bytes d = pattern(3u << 20, 4);  // several 1 MiB pieces
    const std::string from = write("big.bin", d);
    const std::string to = (data / "big.bin").string();
    // Stops the test on failure, since the checks below need this target file.
    ASSERT_TRUE(ui::copy_file_replace(from, to));
    EXPECT_EQ(read(to), d);
    EXPECT_FALSE(fs::exists(to + ".part"));
    // A missing source leaves an existing target alone and no temporary file.
    EXPECT_FALSE(ui::copy_file_replace((src / "none").string(), to));
    EXPECT_EQ(read(to), d);
    // An unwritable target folder fails cleanly.
    EXPECT_FALSE(ui::copy_file_replace(from, (data / "no/such/dir/x").string()));
    // Covers the whole data folder, so a temporary file left by either failed copy would show up
    // here.
    EXPECT_EQ(data_files(), (std::set<std::string>{"big.bin"}));
}

TEST_F(ImportTest, FolderCountsAndStatusTexts) {
    fs::create_directories(data / "sc55");
    std::ofstream(data / "sc55/.hidden") << "x";
    // The function gets only the folder's name and finds the data folder through the XDG_DATA_HOME
    // that the fixture has set.
    EXPECT_EQ(ui::rom_folder_file_count("sc55"), 0);
    fs::create_directories(data / "cm64/sub");
    std::ofstream(data / "cm64/a.bin") << "x";
    std::ofstream(data / "cm64/b.bin") << "x";
    // Two files and the empty folder "sub" make 3, so a subfolder counts as an entry; a folder
    // that does not exist, as in the next check, counts 0.
    EXPECT_EQ(ui::rom_folder_file_count("cm64"), 3);
    EXPECT_EQ(ui::rom_folder_file_count("mu2000"), 0);
    EXPECT_EQ(ui::rom_folder_status_text(0), "NONE");
    EXPECT_EQ(ui::rom_folder_status_text(1), "1 FILE");
    EXPECT_EQ(ui::rom_folder_status_text(3), "3 FILES");
}
