// Stand-in programs draw screens; the headless runner's report and the CRC-32 of its dumped
// picture are compared with the values kept here.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct Screen {
    const char *rom;
    int frames;
    const char *report[4]; // fields the runner's report line must hold
    uint32_t crc;          // CRC-32 of the dumped PPM file
};

// Test names and failure messages show the ROM's name, not the record's bytes.
void PrintTo(const Screen &screen, std::ostream *os) { *os << screen.rom; }

const Screen kScreens[] = {
    {"video_text", 5, {"size=768x512", "aspect=1333", "lit=12288", "frame_us=18031"}, 0x2EA03D79},
    {"video_gfx16", 60, {"size=768x512", "frame_us=18031"}, 0x27D5FE48},
    {"video_gfx64k", 60, {"size=768x512", "frame_us=18031"}, 0x6B71E4E4},
    {"video_sprites", 20, {"size=768x512", "frame_us=18031"}, 0x69EB1F7D},
};

class RomScreens : public ::testing::TestWithParam<Screen> {};

TEST_P(RomScreens, ReportAndPicture)
{
    const Screen &s = GetParam();
    std::string dump = std::string(VONTA_TEST_OUTPUT) + "/" + s.rom + ".ppm";
    std::string command = std::string(VONTA_HEADLESS) + " --data " + VONTA_ROMS + "/" + s.rom +
                          " --frames " + std::to_string(s.frames) + " --dump " + dump;
    std::FILE *p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string report;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p))
        report += buffer;
    ASSERT_EQ(pclose(p), 0) << report;
    for (const char *field : s.report) {
        if (field) {
            EXPECT_NE(report.find(std::string(" ") + field + " "), std::string::npos) << field << " in " << report;
        }
    }

    std::ifstream in(dump, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 768u * 512u * 3u);
    uint32_t crc = uint32_t(crc32(0L, bytes.data(), uInt(bytes.size())));
    EXPECT_EQ(crc, s.crc) << std::hex << "crc32 0x" << crc;
}

INSTANTIATE_TEST_SUITE_P(StandIn, RomScreens, ::testing::ValuesIn(kScreens),
                         [](const auto &info) { return std::string(info.param.rom); });

} // namespace
