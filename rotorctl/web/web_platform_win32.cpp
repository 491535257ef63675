#include "web_platform.h"

#include "sysio.h"
#include "web_token.h"
#include "win32_sockets.h"  // before windows.h, which it includes

#include <windows.h>
#include <bcrypt.h>

#include <cstdlib>

namespace rotorctl::web {

namespace {

using sysio::make_folders;
using sysio::system_error;

struct Handle {
    HANDLE h;
    ~Handle() {
        if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    }
};

}  // namespace

const char *const kNoStateFolder = "LOCALAPPDATA is not set";

// %LOCALAPPDATA%\rotorctl\http-token: the user's own, not roaming.
std::string default_token_file() {
    const char *local = std::getenv("LOCALAPPDATA");
    if (!local || !local[0]) return {};
    return std::string(local) + "\\rotorctl\\http-token";
}

bool random_bytes(unsigned char *out, std::size_t size, std::string &why) {
    const NTSTATUS st =
        ::BCryptGenRandom(nullptr, out, static_cast<ULONG>(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (!BCRYPT_SUCCESS(st)) {
        why = "BCryptGenRandom: status " + std::to_string(static_cast<long>(st));
        return false;
    }
    return true;
}

bool sha256(std::string_view text, unsigned char (&digest)[32]) {
    BCRYPT_ALG_HANDLE alg = nullptr;
    if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
        return false;
    BCRYPT_HASH_HANDLE hash = nullptr;
    bool ok = BCRYPT_SUCCESS(::BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0));
    // BCryptHashData takes a non-const pointer but only reads through it.
    ok = ok && BCRYPT_SUCCESS(::BCryptHashData(
                   hash, reinterpret_cast<PUCHAR>(const_cast<char *>(text.data())),
                   static_cast<ULONG>(text.size()), 0));
    ok = ok && BCRYPT_SUCCESS(::BCryptFinishHash(hash, digest, sizeof digest, 0));
    if (hash) ::BCryptDestroyHash(hash);
    ::BCryptCloseAlgorithmProvider(alg, 0);
    return ok;
}

// The link itself is opened, never what it leads to, so a symbolic link or
// a junction in the file's place is seen for what it is. Its access list is
// not read: the folder it is kept in decides who may reach it.
bool read_private_file(const std::string &path, std::size_t limit, std::string &text, std::string &why) {
    Handle f{::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
    if (f.h == INVALID_HANDLE_VALUE) {
        why = system_error("CreateFile");
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(f.h, &info)) {
        why = system_error("GetFileInformationByHandle");
        return false;
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        why = "a symbolic link or junction; give the file itself";
        return false;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || ::GetFileType(f.h) != FILE_TYPE_DISK) {
        why = "not a regular file";
        return false;
    }
    char buf[1024];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(f.h, buf, sizeof buf, &got, nullptr)) {
            why = system_error("ReadFile");
            return false;
        }
        if (got == 0) return true;
        text.append(buf, got);
        if (text.size() > limit) return true;
    }
}

bool file_exists(const std::string &path) {
    return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool create_private_file(const std::string &path, const std::string &text, bool &exists,
                         std::string &why) {
    exists = false;
    const std::size_t slash = path.find_last_of("\\/");
    if (slash != std::string::npos && !make_folders(path.substr(0, slash), why)) return false;
    // CREATE_NEW: a file made meanwhile is never written over.
    Handle f{::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                           nullptr)};
    if (f.h == INVALID_HANDLE_VALUE) {
        exists = ::GetLastError() == ERROR_FILE_EXISTS;
        why = system_error("CreateFile");
        return false;
    }
    DWORD put = 0;
    const bool written = ::WriteFile(f.h, text.data(), static_cast<DWORD>(text.size()), &put, nullptr) &&
                         put == text.size() && ::FlushFileBuffers(f.h);
    if (written) return true;
    why = system_error("WriteFile");
    ::CloseHandle(f.h);
    f.h = INVALID_HANDLE_VALUE;
    ::DeleteFileA(path.c_str());
    return false;
}

}  // namespace rotorctl::web
