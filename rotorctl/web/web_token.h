// The web console's token: read from a file the user gives, or made once and
// kept in the state folder when the console is reachable from other hosts.
#ifndef ROTORCTL_WEB_TOKEN_H
#define ROTORCTL_WEB_TOKEN_H

#include <string>

namespace rotorctl::web {

// ${XDG_STATE_HOME:-$HOME/.local/state}/rotorctl/http-token (on Windows
// %LOCALAPPDATA%\rotorctl\http-token), beside the bridge's identifier;
// empty when the environment gives no folder, kNoStateFolder saying why.
std::string default_token_file();
extern const char *const kNoStateFolder;

// The file's first line, without surrounding white space; it must be 1 to
// 512 printable characters with no space in them, hard to guess (128 bits
// or more, as the kinds of its characters and its length tell), in a
// regular file (never through a symbolic link) that only its owner may read
// or write, in a folder others may not write to (on Windows: a regular file
// reached through no link or junction; its folder's access list is left to
// the folder). On failure why says which.
bool read_token_file(const std::string &path, std::string &token, std::string &why);

// The token kept in path, or a new one (32 random bytes as hex) written
// there first, mode 0600, missing folders made with mode 0700 (on Windows
// the folders' own access list, the user's alone under %LOCALAPPDATA%).
// made says which. An existing file is never written over.
bool keep_token_file(const std::string &path, std::string &token, bool &made, std::string &why);

// The token a console on host asks for: the one in given_file when there is
// one; else, off loopback, the one kept in default_file (default_token_file()
// when empty; made on the first run; its path is logged, never the token);
// else none. On failure a one-line reason.
bool choose_token(const std::string &given_file, const std::string &host, std::string &token,
                  std::string &why, const std::string &default_file = {});

}  // namespace rotorctl::web

#endif
