// Runs the fuzz target once over each file given, or over every file in each
// directory given: the committed corpus and crash reproducers become a
// regression test in builds without libFuzzer.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace fs = std::filesystem;

static int run_file(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 1;
    }
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    return 0;
}

int main(int argc, char **argv) {
    int files = 0, errors = 0;
    for (int i = 1; i < argc; ++i) {
        const fs::path arg(argv[i]);
        if (fs::is_directory(arg)) {
            for (const auto &entry : fs::directory_iterator(arg)) {
                if (!entry.is_regular_file() || entry.path().filename().string().front() == '.') continue;
                errors += run_file(entry.path());
                ++files;
            }
        } else {
            errors += run_file(arg);
            ++files;
        }
    }
    std::printf("replayed %d inputs\n", files);
    return errors == 0 && files > 0 ? 0 : 1;
}
