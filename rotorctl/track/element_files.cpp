/*
 * Reads orbital element files, keeps the last good sets of each, and merges them into one map by
 * catalogue number for lookup. load() needs every file to be usable, while refresh() tolerates
 * failures and rebuilds the map only when a file was read anew. A rebuild invalidates the pointers
 * find() has handed out, so threads sharing the object have to lock around both.
 */
#include "element_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace rotorctl::track {

namespace {

// The file's modification time (ns) and size; false when it is not there.
bool file_stamp(const std::string &path, long long &mtime_ns, long long &size) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
#ifdef _WIN32
    // Whole seconds on this platform; the size helps to tell two writes within one second apart.
    mtime_ns = static_cast<long long>(st.st_mtime) * 1000000000LL;
#else
    mtime_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
#endif
    size = static_cast<long long>(st.st_size);
    return true;
}

}  // namespace

std::string label(const orbit::Elements &e) { return e.name.empty() ? e.id : e.id + " (" + e.name + ")"; }

bool ElementFiles::read(File &f, const Say &say, std::string &why) {
    // Stamped before reading: a write that lands during the read changes the stamp again, and the
    // next refresh() picks it up.
    file_stamp(f.path, f.mtime_ns, f.size);
    std::ifstream in(f.path, std::ios::binary);
    std::ostringstream text;
    if (in) text << in.rdbuf();
    if (!in || in.bad()) {
        why = "cannot read elements file " + f.path;
        return false;
    }
    const orbit::ParsedElements parsed = orbit::parse_elements(text.str());
    for (const orbit::ElementError &e : parsed.errors)
        say(f.path + ":" + std::to_string(e.line) + ": " + e.field + ": " + e.what);
    // Bad sets alone do not fail the file; having no good one does.
    if (parsed.sets.empty()) {
        why = "no element sets in " + f.path;
        return false;
    }
    f.sets = parsed.sets;
    return true;
}

bool ElementFiles::load(const Say &say, std::string &why) {
    read_.clear();
    for (const std::string &path : files_) {
        File f{path, {}, -1, -1};
        if (!read(f, say, why)) return false;
        read_.push_back(std::move(f));
    }
    merge();
    return true;
}

bool ElementFiles::refresh(const Say &say) {
    bool changed = false;
    for (File &f : read_) {
        long long mtime = -1, size = -1;
        file_stamp(f.path, mtime, size);
        // Both stay -1 for a missing file, which equals the stamp stored after its first failure,
        // so the file is then passed over.
        if (mtime == f.mtime_ns && size == f.size) continue;
        File fresh{f.path, {}, -1, -1};
        std::string why;
        if (!read(fresh, say, why)) {
            // Said once for each change of the file, not at every look.
            f.mtime_ns = fresh.mtime_ns;
            f.size = fresh.size;
            say(why + "; keeping its last good elements");
            continue;
        }
        f = std::move(fresh);
        changed = true;
    }
    if (changed) merge();
    return changed;
}

void ElementFiles::merge() {
    merged_.clear();
    for (const File &f : read_)
        for (const orbit::Elements &e : f.sets) {
            const auto it = merged_.find(e.id);
            // Only a strictly newer epoch replaces; on a tie the file named earlier wins.
            if (it == merged_.end() || it->second.elements.epoch < e.epoch) merged_[e.id] = {e, f.path};
        }
}

const Satellite *ElementFiles::find(const std::string &wanted) const {
    std::string id = wanted;
    if (!id.empty() && id.find_first_not_of("0123456789") == std::string::npos) {
        // Drops leading zeros but keeps one digit: "00005" loses 4 and gives "5", "000" loses 2
        // and gives "0".
        id.erase(0, std::min(id.find_first_not_of('0'), id.size() - 1));
        const auto it = merged_.find(id);
        return it == merged_.end() ? nullptr : &it->second;
    }
    // Names must match exactly; if several sets share one, the first id in text order is returned.
    for (const auto &[key, s] : merged_)
        if (s.elements.name == wanted) return &s;
    return nullptr;
}

void ElementFiles::warn_if_stale(const Satellite &s, orbit::Instant t, const Say &say) {
    // Far from its epoch either way a set is poor; past it is the usual case.
    const double age = orbit::age_days(s.elements, t);
    // An age of 15.24 says "15.2 days old", -20 says "for 20.0 days later", and exactly 14 says
    // nothing.
    char days[32];
    std::snprintf(days, sizeof days, "%.1f", std::abs(age));
    if (age > kStaleDays)
        say(s.file + ": elements of " + label(s.elements) + " are " + days + " days old");
    else if (age < -kStaleDays)
        say(s.file + ": elements of " + label(s.elements) + " are for " + days + " days later");
}

}  // namespace rotorctl::track
