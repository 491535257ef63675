// The position log's file, the same rules on every platform: only ever
// appended to, opened anew for each line, never through a symbolic link,
// only a regular file; a line written whole or not at all; renamed to
// PATH.1 past its size limit. One source file per platform.
#ifndef ROTORCTL_LOG_FILE_H
#define ROTORCTL_LOG_FILE_H

#include <cstdint>
#include <ctime>
#include <string>

namespace rotorctl {

// Opens path for appending once (made if missing), to find out early that
// it cannot be written; false with the reason.
bool log_file_check(const std::string &path, std::string &why);

// Appends text in one write, cut back when short (a full disk), so the
// next line starts clean. max_size: 0 for no rotation.
bool log_file_append(const std::string &path, const std::string &text, std::uint64_t max_size,
                     std::string &why);

// secs as UTC.
std::tm utc_time(std::time_t secs);

}  // namespace rotorctl

#endif
