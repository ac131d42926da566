#include "machine/devices/image_file.h"

namespace x68k {

namespace {

void *openImage(const x68k_host_ops *ops, const char *path) { return ops && path ? ops->open(path, 0) : nullptr; }

} // namespace

bool imageReady(const x68k_host_ops *ops, const char *path, uint64_t offset, uint64_t length)
{
    return !ops || !ops->media_ready || !path || ops->media_ready(path, offset, length) != 0;
}

int64_t imageSize(const x68k_host_ops *ops, const char *path)
{
    void *h = openImage(ops, path);
    if (!h)
        return -1;
    int64_t size = ops->seek(h, 0, 2);
    ops->close(h);
    return size;
}

bool readImageAt(const x68k_host_ops *ops, const char *path, int64_t offset, void *buffer, int32_t length)
{
    void *h = openImage(ops, path);
    if (!h)
        return false;
    bool ok = ops->seek(h, offset, 0) == offset && ops->read(h, buffer, length) == length;
    ops->close(h);
    return ok;
}

bool writeImageAt(const x68k_host_ops *ops, const char *path, int64_t offset, const void *data, int32_t length)
{
    void *h = openImage(ops, path);
    if (!h)
        return false;
    bool ok = ops->seek(h, 0, 2) >= offset + length && ops->seek(h, offset, 0) == offset &&
              ops->write(h, data, length) == length;
    ops->close(h);
    return ok;
}

} // namespace x68k
