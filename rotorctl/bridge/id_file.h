// The bridge's identifier kept in a file between runs: the identifier is
// the controller's only ownership token, so a bridge that ended without
// logging out (SIGKILL, a crash) leaves the controller to its successor
// only if the successor uses the same one.
#ifndef ROTORCTL_ID_FILE_H
#define ROTORCTL_ID_FILE_H

#include "rotorlink.h"

#include <cstdint>
#include <string>

namespace rotorctl {

// ${XDG_STATE_HOME:-$HOME/.local/state}/rotorctl/app-id (a relative
// XDG_STATE_HOME is ignored); empty when neither gives a folder.
std::string default_id_file();

enum class IdFile { Found, Missing, Unusable, Unreadable };
// Reads "WORD1,WORD2", white space around it (a CRLF line end, blank
// lines) allowed; with why, Unusable for a file that was read and holds
// something else, Unreadable for one that could not be opened or read: it
// may still hold the identifier that owns the controller, so it must not be
// written over.
IdFile read_id_file(const std::string &path, azel_app_id &id, std::string &why);

// Writes the identifier atomically: a temporary file of mode 0600 in the
// same folder, renamed over path; missing folders are made (mode 0700).
bool write_id_file(const std::string &path, const azel_app_id &id, std::string &why);

// An identifier for a new file from the system's random source: the
// library's clock formula gives two bridges started in the same
// millisecond the same one. False, with why, when the source fails.
bool random_app_id(azel_app_id &id, std::string &why);

// The identifier file held by one bridge for as long as it runs, so two
// bridges on one file cannot end with different identifiers. The lock is
// on PATH.lock beside it (the identifier file is replaced by a rename, and
// a lock would stay with the file replaced), which also names the holder's
// process id for the bridge that is refused. The lock file stays when the
// bridge ends: the lock, not the file, says whether one runs.
class IdFileLock {
public:
    enum class Result { Held, Busy, Failed };

    IdFileLock() = default;
    ~IdFileLock();
    IdFileLock(const IdFileLock &) = delete;
    IdFileLock &operator=(const IdFileLock &) = delete;

    // Held; Busy while another process holds it, holder then being its
    // process id (empty when it cannot be read); Failed, with why, when the
    // lock file cannot be made or locked. Missing folders are made.
    Result acquire(const std::string &id_path, std::string &holder, std::string &why);

    static std::string lock_path(const std::string &id_path) { return id_path + ".lock"; }

private:
    std::intptr_t handle_ = -1;  // the lock file's descriptor or handle
};

}  // namespace rotorctl

#endif
