/*
 * Gives machine tests files, a clock and a log without touching the real system. All of it sits in
 * one State, which the functions in table() work on and which state() opens to the test. A handle
 * holds just a path and a position, so every read, write or seek from the end looks the file's
 * bytes up in the map again.
 */
#include "tests/machine/memory_host.h"

#include <cstring>

namespace testhost {

namespace {

struct Handle {
    std::string path;
    size_t pos = 0;
};

State g;

void *open(const char *path, int mode)
{
    auto it = g.files.find(path);
    // Mode 0 needs an existing file; any other mode creates it or empties it.
    if (mode == 0 && it == g.files.end())
        return nullptr;
    if (mode != 0)
        g.files[path].clear();
    return new Handle{path, 0};
}

int close(void *h)
{
    delete static_cast<Handle *>(h);
    return 0;
}

int32_t read(void *h, void *buffer, int32_t length)
{
    Handle *f = static_cast<Handle *>(h);
    const std::vector<uint8_t> &d = g.files[f->path];
    // A position at or past the end reads 0 bytes; seek allows such positions.
    size_t n = f->pos < d.size() ? d.size() - f->pos : 0;
    if (length < 0)
        return 0;
    if (n > size_t(length))
        n = size_t(length);
    std::memcpy(buffer, d.data() + f->pos, n);
    f->pos += n;
    return int32_t(n);
}

int32_t write(void *h, const void *buffer, int32_t length)
{
    Handle *f = static_cast<Handle *>(h);
    if (g.failWrites || length <= 0)
        return 0;
    std::vector<uint8_t> &d = g.files[f->path];
    // Writing past the end fills the gap with zeros: at position 6 of a 4-byte file, 2 bytes make
    // it 8 long, with bytes 4 and 5 zero.
    if (d.size() < f->pos + size_t(length))
        d.resize(f->pos + size_t(length));
    std::memcpy(d.data() + f->pos, buffer, size_t(length));
    f->pos += size_t(length);
    return length;
}

int32_t seek(void *h, int32_t offset, int32_t whence)
{
    Handle *f = static_cast<Handle *>(h);
    // Any whence other than 0 or 1 counts from the end.
    int64_t base = whence == 0 ? 0 : whence == 1 ? int64_t(f->pos) : int64_t(g.files[f->path].size());
    int64_t p = base + offset;
    if (p < 0)
        return -1;
    f->pos = size_t(p);
    return int32_t(p);
}

void log(const char *text) { g.log.emplace_back(text); }

uint64_t nowUs() { return g.nowUs; }

int rename(const char *from, const char *to)
{
    if (g.failRenames)
        return -1;
    auto it = g.files.find(from);
    if (it == g.files.end())
        return -1;
    g.files[to] = it->second;
    g.files.erase(from);
    return 0;
}

} // namespace

State &state() { return g; }

// Also turns off failWrites and failRenames and sets the clock back to 0.
void resetState() { g = State{}; }

x68k_host_ops table()
{
    x68k_host_ops ops{};
    ops.open = open;
    ops.close = close;
    ops.read = read;
    ops.write = write;
    ops.seek = seek;
    ops.log = log;
    ops.now_us = nowUs;
    ops.rename = rename;
    return ops;
}

std::vector<uint8_t> iplImage(const std::vector<uint16_t> &program)
{
    // The four vector words fill 0x10000 to 0x10007, so the program starts at 0x10008. It must fit
    // in the remaining 65,528 bytes, or 32,764 words; the loop does not check.
    std::vector<uint8_t> rom(131072, 0xFF);
    const uint16_t vectors[4] = {0x0000, 0x2000, 0x00FF, 0x0008};
    size_t o = 0x10000;
    for (uint16_t w : vectors) {
        rom[o++] = uint8_t(w >> 8);
        rom[o++] = uint8_t(w);
    }
    for (uint16_t w : program) {
        rom[o++] = uint8_t(w >> 8);
        rom[o++] = uint8_t(w);
    }
    return rom;
}

void addRoms(const std::string &folder, const std::vector<uint16_t> &program)
{
    g.files[folder + "/iplrom.dat"] = iplImage(program);
    g.files[folder + "/cgrom.dat"] = std::vector<uint8_t>(786432, 0);
}

} // namespace testhost
