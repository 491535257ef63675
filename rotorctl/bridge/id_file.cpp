#include "id_file.h"

#include "app_id.h"
#include "rotor_common.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rotorctl {

namespace {

std::string folder_of(const std::string &path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// mkdir -p, each new folder private.
bool make_folders(const std::string &folder, std::string &why) {
    for (std::size_t at = 1; at <= folder.size(); ++at) {
        if (at != folder.size() && folder[at] != '/') continue;
        const std::string part = folder.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            why = rotorcommon::call_error(("mkdir " + part).c_str());
            return false;
        }
    }
    return true;
}

bool write_all(int fd, const std::string &text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::string default_id_file() {
    const char *state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/') return std::string(state) + "/rotorctl/app-id";
    const char *home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.local/state/rotorctl/app-id";
    return {};
}

IdFile read_id_file(const std::string &path, azel_app_id &id, std::string &why) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return IdFile::Missing;
        why = rotorcommon::call_error("open");
        return IdFile::Unreadable;
    }
    char buf[64];
    ssize_t n;
    do n = read(fd, buf, sizeof buf);
    while (n < 0 && errno == EINTR);
    const int err = errno;
    close(fd);
    if (n < 0) {
        why = rotorcommon::call_error("read", err);
        return IdFile::Unreadable;
    }
    std::string text(buf, static_cast<std::size_t>(n));
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (!parse_app_id(text, id)) {
        why = "it holds no identifier WORD1,WORD2";
        return IdFile::Unusable;
    }
    return IdFile::Found;
}

bool write_id_file(const std::string &path, const azel_app_id &id, std::string &why) {
    if (!make_folders(folder_of(path), why)) return false;
    std::string temp = path + ".XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);  // O_EXCL, mode 0600
    if (fd < 0) {
        why = rotorcommon::call_error("mkostemp");
        return false;
    }
    const char *failed = !write_all(fd, app_id_text(id) + "\n") ? "write" : fsync(fd) != 0 ? "fsync" : nullptr;
    int err = errno;
    close(fd);
    if (!failed && rename(temp.c_str(), path.c_str()) != 0) {
        failed = "rename";
        err = errno;
    }
    if (failed) {
        why = rotorcommon::call_error(failed, err);
        unlink(temp.c_str());
        return false;
    }
    // The rename itself lasts through a power cut only once the folder is synced.
    const std::string folder = folder_of(path);
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 || fsync(dir) != 0) {
        why = rotorcommon::call_error(((dir < 0 ? "open " : "fsync ") + folder).c_str());
        if (dir >= 0) close(dir);
        return false;
    }
    close(dir);
    return true;
}

}  // namespace rotorctl
