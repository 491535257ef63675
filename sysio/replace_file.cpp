#include "sysio.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sysio {

namespace {

bool write_all(int fd, std::string_view text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = EIO;  // a write that takes nothing would loop for ever
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::string folder_of(const std::string &path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool make_private_folders(const std::string &folder, std::string &why) {
    for (std::size_t at = 1; at <= folder.size(); ++at) {
        if (at != folder.size() && folder[at] != '/') continue;
        const std::string part = folder.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            why = call_error(("mkdir " + part).c_str());
            return false;
        }
    }
    return true;
}

bool replace_file(const std::string &path, std::string_view text, bool durable, std::string &why) {
    std::string temp = path + ".XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);  // O_EXCL, mode 0600
    if (fd < 0) {
        why = call_error("mkostemp");
        return false;
    }
    const char *failed = !write_all(fd, text) ? "write" : durable && ::fsync(fd) != 0 ? "fsync" : nullptr;
    int err = errno;
    if (::close(fd) != 0 && !failed) {
        failed = "close";
        err = errno;
    }
    if (!failed && std::rename(temp.c_str(), path.c_str()) != 0) {
        failed = "rename";
        err = errno;
    }
    if (failed) {
        why = call_error(failed, err);
        ::unlink(temp.c_str());
        return false;
    }
    if (!durable) return true;
    // The rename itself lasts through a power cut only once the folder is synced.
    const std::string folder = folder_of(path);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 || ::fsync(dir) != 0) {
        why = call_error(((dir < 0 ? "open " : "fsync ") + folder).c_str());
        if (dir >= 0) ::close(dir);
        return false;
    }
    ::close(dir);
    return true;
}

}  // namespace sysio
