// The station service keeps serve's options in its command line: each word
// must come back as it went in, through the C runtime's own parse (a child
// process of this program prints its argv) and through CommandLineToArgvW,
// which rotorctl service list reads it back with.
#include "service.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char *kPrintArgs = "--print-args";

std::string self_path() {
    char path[MAX_PATH * 2];
    const DWORD n = ::GetModuleFileNameA(nullptr, path, sizeof path);
    return std::string(path, n);
}

// LENGTH:WORD a line, so an empty word and one with a line end show.
std::string listing(const std::vector<std::string> &words) {
    std::string out;
    for (const std::string &w : words) out += std::to_string(w.size()) + ":" + w + "\n";
    return out;
}

// What this program, started with the words quoted, finds in its argv.
std::string child_argv(const std::vector<std::string> &words) {
    std::vector<std::string> all{self_path(), kPrintArgs};
    all.insert(all.end(), words.begin(), words.end());
    std::string line = rotorctl::windows_command_line(all);
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!::CreatePipe(&read_end, &write_end, &sa, 0)) return "CreatePipe failed";
    ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = write_end;
    si.hStdError = write_end;
    si.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi{};
    const BOOL started = ::CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    ::CloseHandle(write_end);
    std::string out;
    if (started) {
        char buf[4096];
        DWORD got = 0;
        while (::ReadFile(read_end, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
        ::WaitForSingleObject(pi.hProcess, INFINITE);
        ::CloseHandle(pi.hProcess);
        ::CloseHandle(pi.hThread);
    } else {
        out = "CreateProcess failed: " + std::to_string(::GetLastError());
    }
    ::CloseHandle(read_end);
    return out;
}

std::vector<std::string> shell_argv(const std::string &line) {
    std::vector<std::string> words;
    std::wstring wide(line.begin(), line.end());  // the cases are ASCII
    int count = 0;
    wchar_t **argv = ::CommandLineToArgvW(wide.c_str(), &count);
    for (int i = 0; argv && i < count; ++i) {
        std::string w;
        for (const wchar_t *c = argv[i]; *c; ++c) w += static_cast<char>(*c);
        words.push_back(w);
    }
    ::LocalFree(argv);
    return words;
}

class CommandLine : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(CommandLine, EveryWordComesBackAsItWent) {
    const std::vector<std::string> &words = GetParam();
    EXPECT_EQ(child_argv(words), listing(words)) << rotorctl::windows_command_line(words);
    std::vector<std::string> with_program{"C:\\Program Files\\rotorlink\\rotorctl.exe"};
    with_program.insert(with_program.end(), words.begin(), words.end());
    EXPECT_EQ(listing(shell_argv(rotorctl::windows_command_line(with_program))), listing(with_program));
}

// Backslashes count only before a quote, the closing one included.
INSTANTIATE_TEST_SUITE_P(
    Words, CommandLine,
    ::testing::Values(std::vector<std::string>{"--tcp", "127.0.0.1:4000", "--listen", "127.0.0.1:4533"},
                      std::vector<std::string>{"--id-file", "C:\\rotor station\\app-id"},
                      std::vector<std::string>{"C:\\dir with space\\", "C:\\plain\\"},
                      std::vector<std::string>{"", "between", ""},
                      std::vector<std::string>{"a\"b", "\"", "\"\"", "\\\"", "x\\\\\"y"},
                      std::vector<std::string>{"tab\there", "line\nend", "\\\\server\\share dir\\x"},
                      std::vector<std::string>{"--gs232=COM10@9600", "trailing\\\\", "\\"}));

}  // namespace

int main(int argc, char **argv) {
    if (argc >= 2 && std::strcmp(argv[1], kPrintArgs) == 0) {
        std::string out;
        for (int i = 2; i < argc; ++i) out += std::to_string(std::strlen(argv[i])) + ":" + argv[i] + "\n";
        ::_setmode(::_fileno(stdout), _O_BINARY);  // the line ends as they are
        std::fwrite(out.data(), 1, out.size(), stdout);
        return 0;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
