// What the web console needs of the system beyond sockets, one file per
// platform (web_platform_posix.cpp, web_platform_win32.cpp): random bytes,
// a digest, and the token file kept private to its owner.
#ifndef ROTORCTL_WEB_PLATFORM_H
#define ROTORCTL_WEB_PLATFORM_H

#include <cstddef>
#include <string>
#include <string_view>

namespace rotorctl::web {

// From the system's random source; false, with why, when it fails.
bool random_bytes(unsigned char *out, std::size_t size, std::string &why);

// SHA-256 of text; false when the system cannot make one.
bool sha256(std::string_view text, unsigned char (&digest)[32]);

// Up to limit bytes of the token file at path, read only when it is a
// regular file reached without a link and kept from others as far as the
// platform tells; on failure why says what is wrong with it.
bool read_private_file(const std::string &path, std::size_t limit, std::string &text, std::string &why);

bool file_exists(const std::string &path);

// Makes the file with text in it, readable by its owner alone, and the
// folders on its way; never writes over one that exists (exists then says
// so, and nothing else is done). On failure why names the call.
bool create_private_file(const std::string &path, const std::string &text, bool &exists,
                         std::string &why);

}  // namespace rotorctl::web

#endif
