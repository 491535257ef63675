// The position log's file on Windows, through the C library's descriptors:
// a reparse point (a symbolic link, a junction) is refused as a symbolic
// link is elsewhere, and the rename to PATH.1 replaces an old one.
#include "log_file.h"

#include "sysio.h"

#include <windows.h>

#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

namespace rotorctl {

namespace {

// -1 with the reason in why.
int open_log(const std::string &path, int extra_flags, std::string &why) {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        why = "is a symbolic link (not followed)";
        return -1;
    }
    const int fd = ::_open(path.c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT | extra_flags,
                           _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        const int err = errno;
        why = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)
                  ? "is not a regular file"
                  : sysio::call_error("open", err);
        return -1;
    }
    struct _stat64 st {};
    if (::_fstat64(fd, &st) != 0 || !(st.st_mode & _S_IFREG)) {
        why = "is not a regular file";
        ::_close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

bool log_file_check(const std::string &path, std::string &why) {
    const int fd = open_log(path, 0, why);
    if (fd < 0) return false;
    ::_close(fd);
    return true;
}

bool log_file_append(const std::string &path, const std::string &text, std::uint64_t max_size,
                     std::string &why) {
    int fd = open_log(path, 0, why);
    if (fd < 0) return false;
    struct _stat64 st {};
    ::_fstat64(fd, &st);
    long long start = st.st_size;
    if (max_size > 0 && start > 0 && static_cast<std::uint64_t>(start) + text.size() > max_size) {
        ::_close(fd);
        const std::string old = path + ".1";
        if (!::MoveFileExA(path.c_str(), old.c_str(), MOVEFILE_REPLACE_EXISTING)) {
            why = "rename to " + old + ": error " + std::to_string(::GetLastError());
            return false;
        }
        // A new file, not one put in its place since the rename.
        fd = open_log(path, _O_EXCL, why);
        if (fd < 0) return false;
        start = 0;
    }
    std::size_t done = 0;
    int err = 0;
    while (done < text.size()) {
        const int n = ::_write(fd, text.data() + done, static_cast<unsigned>(text.size() - done));
        if (n <= 0) {
            err = n < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    const bool whole = done == text.size();
    if (!whole) {
        why = sysio::call_error("write", err);
        if (done > 0 && ::_chsize_s(fd, start) != 0)
            why += ", and cutting the part written back failed";
    }
    ::_close(fd);
    return whole;
}

std::tm utc_time(std::time_t secs) {
    std::tm tm{};
    ::gmtime_s(&tm, &secs);
    return tm;
}

}  // namespace rotorctl
