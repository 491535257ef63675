// The bridge's identifier kept in a file between runs: the identifier is
// the controller's only ownership token, so a bridge that ended without
// logging out (SIGKILL, a crash) leaves the controller to its successor
// only if the successor uses the same one.
#ifndef ROTORCTL_ID_FILE_H
#define ROTORCTL_ID_FILE_H

#include "rotorlink.h"

#include <string>

namespace rotorctl {

// ${XDG_STATE_HOME:-$HOME/.local/state}/rotorctl/app-id (a relative
// XDG_STATE_HOME is ignored); empty when neither gives a folder.
std::string default_id_file();

enum class IdFile { Found, Missing, Unusable, Unreadable };
// Reads "WORD1,WORD2\n"; with why, Unusable for a file that was read and
// holds something else, Unreadable for one that could not be opened or
// read: it may still hold the identifier that owns the controller, so it
// must not be written over.
IdFile read_id_file(const std::string &path, azel_app_id &id, std::string &why);

// Writes the identifier atomically: a temporary file of mode 0600 in the
// same folder, renamed over path; missing folders are made (mode 0700).
bool write_id_file(const std::string &path, const azel_app_id &id, std::string &why);

}  // namespace rotorctl

#endif
