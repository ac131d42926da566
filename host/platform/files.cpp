/*
 * Wraps POSIX calls for file kinds, read checks, seeking, replacement and listing. The kind
 * queries use stat or fstat and share one mapping from mode to kind, reporting a failed call as
 * missing. A listing is a heap-allocated handle that the caller takes from openDirectory, passes
 * to nextName until it returns null, and must give to closeDirectory.
 */
#include "host/platform/files.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace platform {

namespace {

FileKind kindOfMode(mode_t mode)
{
    if (S_ISREG(mode))
        return FileKind::Regular;
    if (S_ISDIR(mode))
        return FileKind::Directory;
    return FileKind::Other;
}

// Flushes a file's data and metadata to the device; false when it cannot be opened or synced.
bool syncPath(const char *path, int flags)
{
    int fd = ::open(path, flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

std::string folderOf(const char *path)
{
    const char *slash = std::strrchr(path, '/');
    if (!slash)
        return ".";
    // For "/a" the only slash is the first character and cutting there would leave an empty
    // string, so the root is named outright; "a/b/c" gives "a/b".
    if (slash == path)
        return "/";
    return std::string(path, size_t(slash - path));
}

// "Permission denied" as "permission denied", for use inside a sentence.
std::string lowerFirst(const char *text)
{
    std::string out = text ? text : "";
    if (!out.empty() && out[0] >= 'A' && out[0] <= 'Z')
        out[0] = char(out[0] - 'A' + 'a');
    return out;
}

} // namespace

FileKind kindOfPath(const char *path)
{
    struct stat st{};
    if (!path || ::stat(path, &st) != 0)
        return FileKind::Missing;
    return kindOfMode(st.st_mode);
}

bool fileIdOf(const char *path, FileId &id)
{
    struct stat st{};
    // On failure id keeps its previous contents, so callers must look at the result before using
    // it.
    if (!path || !path[0] || ::stat(path, &st) != 0)
        return false;
    id.device = uint64_t(st.st_dev);
    id.inode = uint64_t(st.st_ino);
    return true;
}

FileKind kindOfDescriptor(int descriptor)
{
    struct stat st{};
    if (descriptor < 0 || ::fstat(descriptor, &st) != 0)
        return FileKind::Missing;
    return kindOfMode(st.st_mode);
}

bool readableByName(const char *path)
{
    return path && ::access(path, R_OK) == 0;
}

std::string whyNotReadable(const char *path)
{
    struct stat st{};
    if (!path || !path[0] || ::stat(path, &st) != 0) {
        // A null or empty path never reaches stat, so errno would be left over from some earlier
        // call; ENOENT stands in for it. ENOTDIR means a middle part of the path is not a folder,
        // as in "file/x".
        int error = path && path[0] ? errno : ENOENT;
        if (error == ENOENT || error == ENOTDIR)
            return "there is no such file";
        return std::string("it cannot be reached (") + lowerFirst(std::strerror(error)) + ")";
    }
    switch (kindOfMode(st.st_mode)) {
    case FileKind::Directory:
        return "it is a folder";
    case FileKind::Regular:
        break;
    default:
        return "it is not a plain file";
    }
    // access tests the real user and group ids, not the effective ones.
    if (::access(path, R_OK) != 0)
        return std::string("it cannot be read (") + lowerFirst(std::strerror(errno)) + ")";
    return {};
}

int64_t seekStream(std::FILE *stream, int64_t offset, int whence)
{
    if (!stream)
        return -1;
    int origin = whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : SEEK_END;
    ::fseeko(stream, off_t(offset), origin);
    return int64_t(::ftello(stream));
}

bool replaceFile(const char *from, const char *to)
{
    if (!from || !to)
        return false;
    // The data must reach the device before the rename; otherwise a crash could leave the target's
    // name on a file whose contents were never written.
    if (kindOfPath(from) != FileKind::Regular || !syncPath(from, O_RDONLY))
        return false;
    // rename swaps the name in one step but cannot cross file systems, so both paths must lie on
    // the same one.
    if (::rename(from, to) != 0)
        return false;
    // The rename is done; syncing the folder only makes it durable, so its failure is not one.
    syncPath(folderOf(to).c_str(), O_RDONLY | O_DIRECTORY);
    return true;
}

struct Directory {
    DIR *handle = nullptr;
};

Directory *openDirectory(const char *path)
{
    if (!path)
        return nullptr;
    DIR *handle = ::opendir(path);
    if (!handle)
        return nullptr;
    return new Directory{handle};
}

const char *nextName(Directory *directory)
{
    if (!directory || !directory->handle)
        return nullptr;
    // readdir returns null both at the end and on an error; clearing errno first is what lets the
    // two be told apart afterwards.
    errno = 0;
    dirent *entry = ::readdir(directory->handle);
    return entry ? entry->d_name : nullptr;
}

void closeDirectory(Directory *directory)
{
    if (!directory)
        return;
    if (directory->handle)
        ::closedir(directory->handle);
    delete directory;
}

} // namespace platform
