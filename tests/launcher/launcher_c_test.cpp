/*
 * Checks the launcher's plain C functions, which work on strings and arrays from the caller and
 * report through return values: recognising and parsing a playlist, choosing images for the
 * drives, and turning a playlist entry into a path below an allowed root. The files named here
 * need not exist. Much of the checking is about refusals, where -1 comes back, and about output
 * buffers that are one byte too small.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "ui/launcher/launcher.h"

TEST(LauncherC, PlaylistTestAndParsing)
{
    EXPECT_EQ(launcher_is_playlist("/a/LIST.M3U"), 1);
    EXPECT_EQ(launcher_is_playlist("/a/list.xdf"), 0);
    EXPECT_EQ(launcher_is_playlist(nullptr), 0);

    const char *text = "a.xdf\r\n#x\nb.xdf\n"; // joined: "a.xdf\nb.xdf", 11 bytes
    char out[16];
    // The fill shows that a refused parse writes nothing, not even a cut-off first name.
    std::memset(out, '*', sizeof out);
    EXPECT_EQ(launcher_parse_playlist(text, out, 11), -1); // the terminator must fit
    EXPECT_EQ(out[0], '*');
    EXPECT_EQ(launcher_parse_playlist(text, out, 12), 2);
    EXPECT_STREQ(out, "a.xdf\nb.xdf");
    EXPECT_EQ(launcher_parse_playlist(text, out, 0), -1);
}

TEST(LauncherC, PickChoosesByTheFirstImage)
{
    // The first image, a.xdf at index 1, is a floppy, so the launch is one from floppies. The next
    // floppy, at index 3, goes to the second drive, and b.hdf between them is passed over.
    const char *paths[] = {"x.txt", "a.xdf", "b.hdf", "c.dim"};
    launch_choices out{9, 9, 9, 9, true};
    ASSERT_EQ(launcher_pick(paths, 4, &out), 0);
    EXPECT_EQ(out.fd0, 1);
    EXPECT_EQ(out.fd1, 3);
    EXPECT_EQ(out.hd0, -1);
    EXPECT_FALSE(out.boot_scsi);

    // With a count of 1 the list holds just x.txt, which is no image. Failure leaves the caller's
    // struct as it was, so the 9s survive.
    launch_choices untouched{9, 9, 9, 9, true};
    EXPECT_EQ(launcher_pick(paths, 1, &untouched), -1);
    EXPECT_EQ(launcher_pick(paths, -3, &untouched), -1);
    EXPECT_EQ(untouched.fd0, 9);
}

TEST(LauncherC, EntriesResolveOnlyInsideTheAllowedRoots)
{
    // index is the position of the root that the result lies under, or -1 for a refusal.
    struct Case {
        std::vector<const char *> roots;
        const char *base, *entry;
        int index;
        const char *resolved;
    };
    // The entry is joined to the playlist's folder, with a backslash counting as a separator: from
    // /home/u/games/sub, "..\\a.xdf" climbs to /home/u/games/a.xdf. Roots work with or without a
    // final slash, and an empty one matches nothing. After a root ending in a colon no slash is
    // put in, hence "C:games/a.xdf".
    const Case cases[] = {
        {{"/home/u/games"}, "/home/u/games/sub/list.m3u", "..\\a.xdf", 0, "/home/u/games/a.xdf"},
        {{"", "/other", "/home/u/"}, "/home/u/list.m3u", "./d/./b.xdf", 2, "/home/u/d/b.xdf"},
        {{"/home/u/games"}, "/home/u/games/list.m3u", "../x.xdf", -1, ""},   // leaves the root
        {{"/home/u/games"}, "/home/u/games/list.m3u", "../games", -1, ""},   // the root itself
        {{"/a"}, "/a/list.m3u", "../../x", -1, ""},                          // above the top
        {{"/a"}, "/a/list.m3u", "/a/x", -1, ""},
        {{"/a"}, "/a/list.m3u", "c:x", -1, ""},
        {{"/a"}, "/a/list.m3u", "", -1, ""},
        {{"/a"}, "", "x", -1, ""},
        {{"/a"}, "relative/list.m3u", "x", -1, ""},
        {{"D:/", "C:"}, "C:/games/list.m3u", "a.xdf", 1, "C:games/a.xdf"},
        {{"sd:"}, "sd:/list.m3u", "g\\a.xdf", 0, "sd:g/a.xdf"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.entry);
        char out[64];
        int index = launcher_resolve_entry(const_cast<const char **>(c.roots.data()), int(c.roots.size()), c.base,
                                           c.entry, out, int(sizeof out));
        EXPECT_EQ(index, c.index);
        // The buffer is compared just for accepted entries; for a refusal the index is the whole
        // result.
        if (index >= 0) {
            EXPECT_STREQ(out, c.resolved);
        }
    }
    const char *roots[] = {"/a"};
    char small[6];
    EXPECT_EQ(launcher_resolve_entry(roots, 1, "/a/l.m3u", "bcd", small, 6), -1); // "/a/bcd" needs 7 bytes
    // "/a/bc" is five characters, so with its terminator it fills the six bytes exactly.
    EXPECT_EQ(launcher_resolve_entry(roots, 1, "/a/l.m3u", "bc", small, 6), 0);
    EXPECT_STREQ(small, "/a/bc");
}
