#include "id_file.h"

#include "app_id.h"
#include "rotor_common.h"
#include "win32_sockets.h"  // before windows.h, which it includes

#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace rotorctl {

namespace {

using rotorcommon::system_error;

// Each missing folder on the way, as mkdir -p; the user's own folders
// already keep others out.
bool make_folders(const std::string &folder, std::string &why) {
    for (std::size_t at = 3; at <= folder.size(); ++at) {
        if (at != folder.size() && folder[at] != '\\' && folder[at] != '/') continue;
        const std::string part = folder.substr(0, at);
        if (!::CreateDirectoryA(part.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
            why = system_error(("CreateDirectory " + part).c_str());
            return false;
        }
    }
    return true;
}

}  // namespace

// %LOCALAPPDATA%\rotorctl\app-id: the user's own, not roaming.
std::string default_id_file() {
    const char *local = std::getenv("LOCALAPPDATA");
    if (!local || !local[0]) return {};
    return std::string(local) + "\\rotorctl\\app-id";
}

IdFile read_id_file(const std::string &path, azel_app_id &id, std::string &why) {
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) {
        // The C library's errno, not GetLastError(), which it need not leave set.
        if (errno == ENOENT) return IdFile::Missing;
        why = rotorcommon::call_error("open");
        return IdFile::Unreadable;
    }
    char buf[64];
    const std::size_t n = std::fread(buf, 1, sizeof buf, f);
    const bool failed = std::ferror(f) != 0;
    const int err = errno;
    std::fclose(f);
    if (failed) {
        why = rotorcommon::call_error("read", err);
        return IdFile::Unreadable;
    }
    std::string text(buf, n);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (!parse_app_id(text, id)) {
        why = "it holds no identifier WORD1,WORD2";
        return IdFile::Unusable;
    }
    return IdFile::Found;
}

// A temporary file beside it, flushed, then moved over it in one step.
bool write_id_file(const std::string &path, const azel_app_id &id, std::string &why) {
    const std::size_t slash = path.find_last_of("\\/");
    if (slash != std::string::npos && !make_folders(path.substr(0, slash), why)) return false;
    // One a crashed run of the same process id left behind is written over.
    const std::string temp = path + "." + std::to_string(::GetCurrentProcessId());
    const HANDLE f =
        ::CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) {
        why = system_error("CreateFile");
        return false;
    }
    const std::string text = app_id_text(id) + "\n";
    DWORD put = 0;
    std::string failed;
    if (!::WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &put, nullptr))
        failed = system_error("WriteFile");
    else if (put != text.size())
        failed = "WriteFile: wrote " + std::to_string(put) + " of " + std::to_string(text.size()) + " bytes";
    else if (!::FlushFileBuffers(f))
        failed = system_error("FlushFileBuffers");
    ::CloseHandle(f);
    if (failed.empty() &&
        !::MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        failed = system_error("MoveFileEx");
    if (!failed.empty()) {
        why = failed;
        ::DeleteFileA(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace rotorctl
