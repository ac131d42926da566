// Every stand-in program run for 120 frames at 10 and 33 MHz: a digest of each frame's picture,
// audio, line flags, times and cycle count (and of the MIDI bytes sent) must stay the one
// recorded here. Each run has a fresh process (the machine is one per process) and an
// in-memory host with a clock that stands still, so nothing but the machine decides.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "machine/core_interface.h"
#include "machine/bus/memory_bus.h"
#include "machine/x68k.h"
#include "tests/support/memory_host.h"

namespace {

// Each digest in kRuns is folded over this many frames, so changing the count changes every one of
// them.
constexpr int kFrames = 120;
// Prefix of the keys the ROM images get in the host's file map, and the folder x68k_init is given.
// The two must agree.
constexpr const char *kFolder = "/data";

// One program at one CPU speed. A recorded digest of 0 could never pass, since digestOf returns 0
// for a failed start.
struct StandInRun {
    const char *rom;
    int mhz;
    uint64_t digest;
};

// gtest calls this to print a parameter; without it a failure would show the struct's raw bytes,
// pointer included.
void PrintTo(const StandInRun &run, std::ostream *os) { *os << run.rom << "@" << run.mhz; }

// Running 64-bit hash: each byte is XORed in before the state is multiplied, so the order of the
// bytes counts as well as their values. The multiplication wraps modulo 2^64.
struct Fnv {
    uint64_t h = 1469598103934665603ull;
    void bytes(const void *p, size_t n)
    {
        const auto *b = static_cast<const uint8_t *>(p);
        for (size_t i = 0; i < n; ++i) {
            h ^= b[i];
            h *= 1099511628211ull;
        }
    }
    // Hashes the value as it lies in memory, so the width of its type counts: an int32_t and a
    // uint64_t holding the same number give different digests. Pass scalars only, as a struct's
    // padding bytes would enter the digest.
    template <class T> void value(T v) { bytes(&v, sizeof v); }
};

// Global because the midi_out hook takes no context pointer. It needs no reset: each run's child
// process starts from the parent's untouched copy.
Fnv midiDigest;
void midiOut(const uint8_t *bytes, int32_t length)
{
    // The length goes in first, so three bytes sent as 1 + 2 differ from the same three sent in
    // one call.
    midiDigest.value(length);
    midiDigest.bytes(bytes, size_t(length));
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Repeatable filler for disk and ROM images. i * 131 alone repeats every 256 bytes; i >> 9 makes
// neighbouring 512-byte blocks differ. With seed 1, byte 0 is 1 ^ 0 = 1, while byte 512 is 1 ^ 1 =
// 0.
std::vector<uint8_t> pattern(size_t size, uint32_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t((i * 131 + seed) ^ (i >> 9));
    return bytes;
}

// The first 2 MiB of main RAM as the bus keeps them.
const void *machineRam() { return x68k::processMachine().bus.ram; }

// The run itself, in the child process; 0 when the machine would not start.
uint64_t digestOf(const StandInRun &run)
{
    testsupport::resetHost();
    testsupport::MemoryHost &host = testsupport::host();
    const std::string dir = std::string(VONTA_ROMS) + "/" + run.rom + "/";
    for (const char *name : {"iplrom.dat", "cgrom.dat"})
        host.files[std::string(kFolder) + "/" + name] = readFile(dir + name);
    // A std::string, so that the comparisons below compare text and not pointers.
    const std::string name = run.rom;
    if (name == "disk_read")
        host.files["/data/scsiexrom.dat"] = pattern(8192, 3);
    // Static, so the table outlives this call whether or not the machine keeps the pointer.
    static x68k_host_ops ops = testsupport::memoryHostTable();
    ops.midi_out = &midiOut;
    // The speed is set only once x68k_init has succeeded. Each failure in this function returns 0,
    // which the parent reports as a machine that did not start.
    if (x68k_init(&ops, kFolder, nullptr) != 0 || x68k_set_cpu_mhz(run.mhz) != 0)
        return 0;
    x68k_set_midi_kinds(30);
    x68k_set_midi_kind(1);
    if (name == "fdc_read") {
        host.files["/media/disk.xdf"] = pattern(1261568, 7);
        if (x68k_fd_insert(0, "/media/disk.xdf") != 0)
            return 0;
    }
    if (name == "disk_read") {
        // Both images have 64 blocks, of 512 and 256 bytes. The seeds differ, so reading from the
        // wrong image changes the digest.
        host.files["/media/disk.hds"] = pattern(64 * 512, 1);
        host.files["/media/disk.hdf"] = pattern(64 * 256, 2);
        if (x68k_scsi_set(0, "/media/disk.hds") != 0 || x68k_hd_set(0, "/media/disk.hdf") != 0)
            return 0;
    }

    Fnv d;
    for (int n = 0; n < kFrames; ++n) {
        // Frames 10 to 15 send codes 0x2A to 0x2F. The flag is true on even frames, so 0x2A, 0x2C
        // and 0x2E go with true and 0x2B, 0x2D and 0x2F with false.
        if (name == "keyboard_echo" && n >= 10 && n < 16)
            x68k_key(0x20 + n, n % 2 == 0);
        // Zeroed for each frame, so a field the call leaves alone hashes as 0 and not as stack
        // garbage.
        x68k_frame f{};
        x68k_run_frame(&f);
        d.value(f.frame_ready);
        d.value(f.width);
        d.value(f.height);
        d.value(f.stride);
        d.value(f.frame_us);
        d.value(f.disk_active);
        d.value(f.aspect_x1000);
        // Row by row, because only width * 2 bytes of a row are picture; what lies between width
        // and stride stays out of the digest. A null picture adds nothing here, but frame_ready
        // has already been hashed.
        if (f.pixels) {
            for (int y = 0; y < f.height; ++y)
                d.bytes(f.pixels + size_t(y) * size_t(f.stride), size_t(f.width) * 2);
        }
        if (f.line_changed)
            d.bytes(f.line_changed, 600);
        d.value(f.audio_frames);
        if (f.audio)
            d.bytes(f.audio, size_t(f.audio_frames) * 4);
        d.value(x68k_cpu_cycles());
        d.value(x68k_now_ps());
        d.value(x68k_frame_end_ps());
    }
    // Without any MIDI output this folds in the hash's start value, the same in each run.
    d.value(midiDigest.h);
    // What the programs leave behind: main RAM, the video memories and SRAM.
    d.bytes(machineRam(), 2u << 20);
    const x68k_video_memory_view *video = x68k_video_memory();
    d.bytes(video->text_vram, 0x40000 * 2);
    d.bytes(video->graphic_vram, 0x40000 * 2);
    d.bytes(video->pcg, 0x8000);
    d.bytes(video->sprite_regs, 0x4000 * 2);
    d.bytes(video->palette, 1024);
    for (uint32_t a = 0; a < 0x4000; ++a)
        d.value(x68k_sram_read(0xED0000 + a));
    return d.h;
}

class FrameDigest : public ::testing::TestWithParam<StandInRun> {};

// The child runs the machine and sends its digest through a pipe; the parent compares it. All
// assertions stay in the parent, since a failure recorded in the child would be lost with it.
TEST_P(FrameDigest, StaysAsRecorded)
{
    const StandInRun &run = GetParam();
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(out[0]);
        uint64_t digest = digestOf(run);
        ssize_t written = write(out[1], &digest, sizeof digest);
        // _exit skips the exit handlers and stdio flush copied from the parent, which would
        // otherwise run or print twice.
        _exit(written == ssize_t(sizeof digest) ? 0 : 1);
    }
    // The parent's write end must be closed before reading: if the child died without writing,
    // read would otherwise wait forever instead of returning 0.
    close(out[1]);
    uint64_t digest = 0;
    ssize_t got = read(out[0], &digest, sizeof digest);
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // A crash in the child fails here as well, since WIFEXITED is false after a signal.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0 && got == ssize_t(sizeof digest));
    ASSERT_NE(digest, 0u) << "the machine did not start";
    char text[32];
    // Printed in the form of the literals in kRuns, so that it can be compared with the table or
    // copied into it.
    std::snprintf(text, sizeof text, "0x%016llXull", static_cast<unsigned long long>(digest));
    EXPECT_EQ(digest, run.digest) << run.rom << " at " << run.mhz << " MHz: " << text;
}

// The name is also the ROM folder under VONTA_ROMS and selects the extra setup in digestOf, so
// renaming a program means changing all three.
const StandInRun kRuns[] = {
    {"idle", 10, 0x4B94B8397D40D575ull},
    {"idle", 33, 0x5B5C4A2BE2E967B2ull},
    {"pattern", 10, 0x13D012F99F97871Cull},
    {"pattern", 33, 0x603A610165D4D631ull},
    {"dma_copy", 10, 0x621CD7A1BD06CBF3ull},
    {"dma_copy", 33, 0x78955BAC048CB1FAull},
    {"dma_circular", 10, 0x00A7982C1002D9A4ull},
    {"dma_circular", 33, 0xB0F537C5A3D01973ull},
    {"keyboard_echo", 10, 0x0848CAC5B6B96EB4ull},
    {"keyboard_echo", 33, 0x6ED613C5C9FA9F0Aull},
    {"video_text", 10, 0x36468BF0B324624Eull},
    {"video_text", 33, 0xEE8C97A9BC8C5D9Bull},
    {"video_gfx16", 10, 0x778976E6BA3BCAB4ull},
    {"video_gfx16", 33, 0x34909225A5077864ull},
    {"video_gfx64k", 10, 0x8C2F6C396782C8D6ull},
    {"video_gfx64k", 33, 0xEECCE0D6D7C17064ull},
    {"video_sprites", 10, 0xAE4BCA458C6A0833ull},
    {"video_sprites", 33, 0x68F4C0D6CDDC2156ull},
    {"video_vdisp", 10, 0x2BEED5245BC29B8Bull},
    {"video_vdisp", 33, 0xD5CE326AFFF9FBD2ull},
    {"adpcm_dma", 10, 0xA0CA47C84D0F1635ull},
    {"adpcm_dma", 33, 0xCED57E7412A03042ull},
    {"opm_tone", 10, 0x66DEF3D33612EEE7ull},
    {"opm_tone", 33, 0x16ABBE267C727E49ull},
    {"fdc_read", 10, 0x8F4142D1D2050140ull},
    {"fdc_read", 33, 0x1391DBBF9BB632BCull},
    {"midi_send", 10, 0x6EF1CF4F4E3F7D30ull},
    {"midi_send", 33, 0x7CE8228E011EE0B8ull},
    {"disk_read", 10, 0xEA2DAFD625954301ull},
    {"disk_read", 33, 0x35CFBC7F50ACBF49ull},
};

INSTANTIATE_TEST_SUITE_P(StandIn, FrameDigest, ::testing::ValuesIn(kRuns),
                         [](const ::testing::TestParamInfo<StandInRun> &info) {
                             // Gives names such as idle_10. gtest accepts only letters, digits and
                             // underscores here, so PrintTo's "@" form would not do.
                             return std::string(info.param.rom) + "_" + std::to_string(info.param.mhz);
                         });

} // namespace
