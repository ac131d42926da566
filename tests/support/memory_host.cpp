/*
 * Implements the host's file, log and clock calls over one global MemoryHost, which tests fill and
 * inspect through host(). open() allocates a Handle with a path and a position, and close() frees
 * it. read(), write() and seek() look the path up in the file map on each call, so the handles of
 * one file see the same bytes but move separately.
 */
#include "tests/support/memory_host.h"

#include <cstring>

namespace testsupport {

namespace {

struct Handle {
    std::string path;
    bool writable;
    int64_t pos = 0;
};

MemoryHost g;

void *open(const char *path, int mode)
{
    bool ro = g.readOnly.count(path) != 0;
    // Mode 0 opens only a file that exists; a read-only one still opens, and write() then stores
    // nothing. Other modes create the file or empty it.
    if (mode == 0) {
        if (!g.files.count(path))
            return nullptr;
        return new Handle{path, !ro};
    }
    std::string name = path;
    size_t slash = name.rfind('/');
    // The folder is the text before the last slash: "a/b/c" is checked as "a/b", so closing "a"
    // alone does not stop it.
    if (ro || (slash != std::string::npos && g.closedFolders.count(name.substr(0, slash))))
        return nullptr;
    g.files[path].clear();
    return new Handle{path, true};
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
    // At or past the end nothing is left, and the read returns 0.
    int64_t n = f->pos < int64_t(d.size()) ? int64_t(d.size()) - f->pos : 0;
    if (length <= 0)
        return 0;
    if (n > length)
        n = length;
    std::memcpy(buffer, d.data() + f->pos, size_t(n));
    f->pos += n;
    return int32_t(n);
}

int32_t write(void *h, const void *buffer, int32_t length)
{
    Handle *f = static_cast<Handle *>(h);
    if (g.failWrites || !f->writable || length <= 0)
        return 0;
    std::vector<uint8_t> &d = g.files[f->path];
    // Only growth uses up space; overwriting is free. With 100 bytes stored, position 90, length
    // 30 and 5 bytes left, the file would grow by 20, so length drops to 30 - 15 = 15 and
    // spaceLeft to 0.
    if (g.spaceLeft >= 0) {
        // A full file system: what does not fit is not written.
        int64_t grows = f->pos + length - int64_t(d.size());
        if (grows > g.spaceLeft)
            length = int32_t(length - (grows - g.spaceLeft));
        if (length <= 0)
            return 0;
        if (f->pos + length > int64_t(d.size()))
            g.spaceLeft -= f->pos + length - int64_t(d.size());
    }
    // After a seek past the end, resize fills the gap with zeros.
    if (int64_t(d.size()) < f->pos + length)
        d.resize(size_t(f->pos + length));
    std::memcpy(d.data() + f->pos, buffer, size_t(length));
    f->pos += length;
    return length;
}

int64_t seek(void *h, int64_t offset, int32_t whence)
{
    Handle *f = static_cast<Handle *>(h);
    // A reported size changes only what seeking from the end sees, so a file can look huge without
    // holding the bytes.
    int64_t end = g.reportedSize.count(f->path) ? g.reportedSize[f->path] : int64_t(g.files[f->path].size());
    int64_t base = whence == 0 ? 0 : whence == 1 ? f->pos : end;
    // A refused seek leaves the position where it was.
    if (base + offset < 0)
        return -1;
    f->pos = base + offset;
    return f->pos;
}

void log(const char *text) { g.log.emplace_back(text); }

uint64_t nowUs() { return g.nowUs; }

int rename(const char *from, const char *to)
{
    if (g.failRenames || !g.files.count(from))
        return -1;
    g.files[to] = g.files[from];
    g.files.erase(from);
    ++g.renames;
    g.renamedTo.emplace_back(to);
    return 0;
}

int remove(const char *path)
{
    auto it = g.files.find(path);
    if (it == g.files.end())
        return -1;
    // Without a limit spaceLeft has to stay -1, so bytes are given back only when one is set.
    if (g.spaceLeft >= 0)
        g.spaceLeft += int64_t(it->second.size());
    g.files.erase(it);
    return 0;
}

} // namespace

bool MemoryHost::logged(const std::string &part) const
{
    for (const std::string &line : log)
        if (line.find(part) != std::string::npos)
            return true;
    return false;
}

int MemoryHost::writesOf(const std::string &path) const
{
    int n = 0;
    for (const std::string &to : renamedTo)
        n += to == path;
    return n;
}

MemoryHost &host() { return g; }

void resetHost() { g = MemoryHost{}; }

x68k_host_ops memoryHostTable()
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
    ops.remove = remove;
    return ops;
}

std::vector<uint8_t> iplImage(const std::vector<uint16_t> &program)
{
    std::vector<uint8_t> rom(131072, 0xFF);
    const uint16_t vectors[4] = {0x0000, 0x2000, 0x00FF, 0x0008};
    size_t o = 0x10000;
    for (uint16_t w : vectors) {
        rom[o++] = uint8_t(w >> 8);
        rom[o++] = uint8_t(w);
    }
    // The vectors fill 0x10000 to 0x10007, so the program starts at 0x10008. It must fit in the
    // 65,528 bytes that remain, or 32,764 words, as the copy does not check the end.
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

} // namespace testsupport
