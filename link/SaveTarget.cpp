#include "SaveTarget.h"

#include "SystemReason.h"

#include <cerrno>
#include <cstddef>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mero {

namespace {

// The text of the symbolic link at path, or false with errno set.
bool ReadLink(const std::string& path, std::string& target)
{
    target.assign(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0)
            return false;
        // readlink cuts a long text without an error, so a full buffer counts as cut: a text of
        // 256 bytes is read again with room for 512.
        if (static_cast<std::size_t>(n) < target.size()) {
            target.resize(static_cast<std::size_t>(n));
            return true;
        }
        target.resize(target.size() * 2);
    }
}

// The folder's new entry reaches the disk.
void SyncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string TemporaryBeside(const std::string& target)
{
    const std::size_t slash = target.rfind('/');
    const std::string name = target.substr(slash == std::string::npos ? 0 : slash + 1, kMaxTemporaryBaseName);
    return FolderOf(target) + "/." + name + ".XXXXXX";
}

SaveTarget FindSaveTarget(const std::string& path)
{
    std::string current = path;
    for (int hops = 0;; ++hops) {
        struct stat status
        {
        };
        if (::lstat(current.c_str(), &status) != 0)
            return {current, {}};
        if (S_ISLNK(status.st_mode)) {
            // hops counts from 0, so 40 links are followed and a 41st is refused.
            if (hops == kMaxSaveLinkHops)
                return {path, SystemReason(ELOOP)};
            std::string target;
            if (!ReadLink(current, target))
                return {current, SystemReason(errno)};
            // A relative link leads from the folder that holds it.
            if (target.empty() || target.front() != '/')
                target = FolderOf(current) + "/" + target;
            current = std::move(target);
            continue;
        }
        if (S_ISDIR(status.st_mode))
            return {current, SystemReason(EISDIR)};
        if (!S_ISREG(status.st_mode))
            return {current, std::string(kNotARegularFile)};
        // access alone would let the superuser through, so a mode such as 0444 is refused before
        // it is asked.
        if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
            return {current, SystemReason(EACCES)};
        if (::access(current.c_str(), W_OK) != 0)
            return {current, SystemReason(errno)};
        return {current, {}};
    }
}

ReplaceFailure ReplaceFile(const std::string& path, const std::function<bool(int fd)>& write)
{
    // The rename below replaces whatever has the target's name: only a file
    // that may be written, or none, is replaced.
    const SaveTarget found = FindSaveTarget(path);
    if (found.refused())
        return {path, found.refusal};
    const std::string& target = found.path;
    std::string temporary = TemporaryBeside(target);
    // Mode 0600 from the start: what the file holds is never readable by
    // others, not even for a moment.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return {FolderOf(target), SystemReason(errno)};
    // mkostemp's mode is narrowed by the umask; the owner keeps read and write.
    bool written = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && write(fd) && ::fsync(fd) == 0;
    int error = written ? 0 : errno;
    if (::close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written && ::rename(temporary.c_str(), target.c_str()) != 0) {
        written = false;
        error = errno;
    }
    if (!written) {
        ::unlink(temporary.c_str());
        return {path, SystemReason(error != 0 ? error : EIO)};
    }
    SyncFolder(FolderOf(target));
    return {};
}

} // namespace mero
