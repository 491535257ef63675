#include "id_file.h"

#include "app_id.h"
#include "sysio.h"
#include "win32_sockets.h"  // before windows.h, which it includes

#include <windows.h>
#include <bcrypt.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace rotorctl {

namespace {

using sysio::make_folders;
using sysio::system_error;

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
        why = sysio::call_error("open");
        return IdFile::Unreadable;
    }
    // More than any identifier with the white space a hand may put around
    // it; one byte over shows a longer file.
    constexpr std::size_t kMaxIdFile = 4096;
    char buf[kMaxIdFile + 1];
    const std::size_t n = std::fread(buf, 1, sizeof buf, f);
    const bool failed = std::ferror(f) != 0;
    const int err = errno;
    std::fclose(f);
    if (failed) {
        why = sysio::call_error("read", err);
        return IdFile::Unreadable;
    }
    if (n > kMaxIdFile || !parse_kept_app_id(std::string(buf, n), id)) {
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

bool random_app_id(azel_app_id &id, std::string &why) {
    do {
        std::uint32_t words[2];
        const NTSTATUS st = ::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(words), sizeof words,
                                              BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        if (!BCRYPT_SUCCESS(st)) {
            why = "BCryptGenRandom: status " + std::to_string(static_cast<long>(st));
            return false;
        }
        id.word1 = words[0];
        id.word2 = words[1];
    } while (id.word1 == 0 && id.word2 == 0);  // 0,0 stands for none
    return true;
}

namespace {

HANDLE handle_of(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// The holder's process id as the lock file has it, digits only; the holder
// shares reading, so a second opener that leaves it writing may read.
std::string holder_of(const std::string &path) {
    const HANDLE f = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return {};
    char buf[24];
    DWORD got = 0;
    if (!::ReadFile(f, buf, sizeof buf - 1, &got, nullptr)) got = 0;
    ::CloseHandle(f);
    std::string pid;
    for (DWORD i = 0; i < got && std::isdigit(static_cast<unsigned char>(buf[i])); ++i) pid += buf[i];
    return pid;
}

}  // namespace

IdFileLock::~IdFileLock() {
    if (handle_ != -1) ::CloseHandle(handle_of(handle_));  // and with it the lock
}

// The lock is the share mode: open for writing, sharing only reading, so
// another writer's open fails with a sharing violation until the handle
// closes, at exit or when the process dies.
IdFileLock::Result IdFileLock::acquire(const std::string &id_path, std::string &holder,
                                       std::string &why) {
    const std::string path = lock_path(id_path);
    const std::size_t slash = path.find_last_of("\\/");
    if (slash != std::string::npos && !make_folders(path.substr(0, slash), why)) return Result::Failed;
    const HANDLE f = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                   OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) {
        if (::GetLastError() == ERROR_SHARING_VIOLATION) {
            holder = holder_of(path);
            return Result::Busy;
        }
        why = system_error(("CreateFile " + path).c_str());
        return Result::Failed;
    }
    // For the bridge refused after us; the lock holds even without it.
    const std::string pid = std::to_string(::GetCurrentProcessId()) + "\r\n";
    DWORD put = 0;
    if (::SetEndOfFile(f)) ::WriteFile(f, pid.data(), static_cast<DWORD>(pid.size()), &put, nullptr);
    handle_ = reinterpret_cast<std::intptr_t>(f);
    return Result::Held;
}

}  // namespace rotorctl
