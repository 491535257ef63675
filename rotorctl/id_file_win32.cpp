#include "id_file.h"

#include "app_id.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace rotorctl {

namespace {

std::string system_error(const char *call, DWORD err = ::GetLastError()) {
    char text[256] = "";
    DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, err, 0, text,
                               sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == '.')) --n;
    return std::string(call) + ": " + (n ? std::string(text, n) : "error") + " (" + std::to_string(err) + ")";
}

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
        const DWORD err = ::GetLastError();
        if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return IdFile::Missing;
        why = system_error("open", err);
        return IdFile::Unusable;
    }
    char buf[64];
    const std::size_t n = std::fread(buf, 1, sizeof buf, f);
    std::fclose(f);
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
    const std::string temp = path + "." + std::to_string(::GetCurrentProcessId());
    const HANDLE f = ::CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) {
        why = system_error("CreateFile");
        return false;
    }
    const std::string text = app_id_text(id) + "\n";
    DWORD put = 0;
    const bool written = ::WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &put, nullptr) &&
                         put == text.size() && ::FlushFileBuffers(f);
    const DWORD err = ::GetLastError();
    ::CloseHandle(f);
    if (!written || !::MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        why = written ? system_error("MoveFileEx") : system_error("WriteFile", err);
        ::DeleteFileA(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace rotorctl
