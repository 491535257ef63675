// Element files as the satellite commands and the built-in tracker read
// them: several at once, the newest set of each catalogue number kept. A
// malformed set is one line naming the file, line and field, and the rest
// of the file is used. The tracker reads a file again when it changes
// (something outside rotorctl keeps it fresh); one that turns bad keeps
// its last good sets.
#ifndef ROTORCTL_TRACK_ELEMENT_FILES_H
#define ROTORCTL_TRACK_ELEMENT_FILES_H

#include "orbit/elements.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace rotorctl::track {

constexpr double kStaleDays = 14.0;

// A satellite of the files and the file it came from.
struct Satellite {
    orbit::Elements elements;
    std::string file;
};

// Where the lines about the files go (stderr, the bridge's log).
using Say = std::function<void(const std::string &line)>;

// "25544 (ISS (ZARYA))", or the number alone.
std::string label(const orbit::Elements &e);

class ElementFiles {
public:
    explicit ElementFiles(std::vector<std::string> files) : files_(std::move(files)) {}

    // Reads every file; false with why ("cannot read elements file F",
    // "no element sets in F") at the first that cannot be used.
    bool load(const Say &say, std::string &why);
    // Reads again each file whose time or size changed; true when any set
    // changed. A file that cannot be used now keeps its last good sets.
    bool refresh(const Say &say);

    // By catalogue number ("5", "00005") or by name; nullptr: not there.
    const Satellite *find(const std::string &wanted) const;
    const std::map<std::string, Satellite> &all() const { return merged_; }

    // One line for elements more than kStaleDays from t (either way).
    static void warn_if_stale(const Satellite &s, orbit::Instant t, const Say &say);

private:
    struct File {
        std::string path;
        std::vector<orbit::Elements> sets;
        long long mtime_ns = -1, size = -1;
    };
    // Reads one file into f; false with why when it cannot be used.
    static bool read(File &f, const Say &say, std::string &why);
    void merge();

    std::vector<std::string> files_;
    std::vector<File> read_;
    std::map<std::string, Satellite> merged_;
};

}  // namespace rotorctl::track

#endif
