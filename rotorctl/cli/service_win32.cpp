#include "service.h"

#include "cli.h"
#include "commands.h"
#include "log.h"
#include "results.h"
#include "sysio.h"
#include "win32_sockets.h"  // before windows.h, which it includes

#include <windows.h>
#include <sddl.h>
#include <shellapi.h>  // declarations only: shell32 is loaded when needed
#include <shlobj.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace rotorctl {

namespace {

using sysio::system_error;

// The stations' services among the others, and the rest of their names.
constexpr const char *kServicePrefix = "rotorctl-";
constexpr std::size_t kMaxName = 64;
// What a stop may take: the bridge's logout, then its exit.
constexpr DWORD kStopWaitMs = 5000;
// A failed station starts again after this long, each time (a listening
// address not up yet at boot comes up).
constexpr DWORD kRestartDelayMs = 5000;
constexpr DWORD kFailureResetSeconds = 24 * 60 * 60;
// How long remove waits for a running station to stop.
constexpr DWORD kRemoveWaitMs = 30000;

int failed(int status, const std::string &message) {
    std::fprintf(stderr, "rotorctl: service: %s\n", message.c_str());
    return status;
}

std::string service_name(const std::string &name) { return kServicePrefix + name; }

// Letters, digits, '-', '_' and '.': a service name and a folder name alike.
bool valid_name(const std::string &name) {
    if (name.empty() || name.size() > kMaxName || name == "." || name == "..") return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '_' || c == '.';
    });
}

class ScHandle {
public:
    explicit ScHandle(SC_HANDLE h = nullptr) : h_(h) {}
    ~ScHandle() { reset(nullptr); }
    void reset(SC_HANDLE h) {
        if (h_) ::CloseServiceHandle(h_);
        h_ = h;
    }
    ScHandle(const ScHandle &) = delete;
    ScHandle &operator=(const ScHandle &) = delete;
    SC_HANDLE get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }

private:
    SC_HANDLE h_;
};

// The service control manager, or the line that says why not (installing
// and removing take an administrator).
int open_manager(DWORD access, ScHandle &out) {
    out.reset(::OpenSCManagerA(nullptr, nullptr, access));
    if (out) return kExitOk;
    if (::GetLastError() == ERROR_ACCESS_DENIED)
        return failed(kExitInternal, "the service control manager refused access: run this in a Command "
                                     "Prompt opened with \"Run as administrator\"");
    return failed(kExitInternal, system_error("OpenSCManager"));
}

// A function of shell32, loaded only by the service's commands: linked in,
// shell32 would bring user32 into every run of rotorctl, and with user32
// loaded a console serve hears nothing of a log-off or a shutdown.
template <typename Function>
Function shell_function(const char *name) {
    const HMODULE shell = ::LoadLibraryA("shell32.dll");
    return shell ? reinterpret_cast<Function>(reinterpret_cast<void (*)()>(::GetProcAddress(shell, name)))
                 : nullptr;
}

// %ProgramData%\rotorctl\NAME: the station's files (the environment of a
// service under Wine has no ProgramData).
std::string station_folder(const std::string &name) {
    const auto folder_path = shell_function<decltype(&::SHGetFolderPathA)>("SHGetFolderPathA");
    char data[MAX_PATH];
    if (!folder_path || folder_path(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, data) != S_OK)
        return {};
    return std::string(data) + "\\rotorctl\\" + name;
}

// Open to SYSTEM and the administrators only: it keeps the controller's
// identifier.
bool make_station_folder(const std::string &folder, std::string &why) {
    const std::string parent = folder.substr(0, folder.find_last_of('\\'));
    if (!::CreateDirectoryA(parent.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
        why = system_error(("CreateDirectory " + parent).c_str());
        return false;
    }
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, FALSE};
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorA("D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)",
                                                                SDDL_REVISION_1, &sa.lpSecurityDescriptor,
                                                                nullptr)) {
        why = system_error("ConvertStringSecurityDescriptorToSecurityDescriptor");
        return false;
    }
    const bool made = ::CreateDirectoryA(folder.c_str(), &sa) || ::GetLastError() == ERROR_ALREADY_EXISTS;
    if (!made) why = system_error(("CreateDirectory " + folder).c_str());
    ::LocalFree(sa.lpSecurityDescriptor);
    return made;
}

// serve's options read as serve reads them; on a refusal the line is
// printed (where stderr goes) and its status returned.
int read_serve_options(const std::vector<std::string> &options, Invocation &inv) {
    std::vector<std::string> words{"serve"};
    words.insert(words.end(), options.begin(), options.end());
    ParseResult parsed = parse_command_line(words);
    if (parsed.exit_status != kExitOk) return failed(parsed.exit_status, parsed.error);
    if (parsed.inv.command != find_command("serve"))
        return failed(kExitUsage, "a station takes serve's options only");
    inv = std::move(parsed.inv);
    return kExitOk;
}

bool is_full_path(const std::string &p) {
    return (p.size() > 2 && p[1] == ':' && (p[2] == '\\' || p[2] == '/')) || p.compare(0, 2, "\\\\") == 0;
}

// The event log's source; no message file, so the viewer shows the text
// with a note that the description is missing.
void report_event(WORD type, const std::string &text) {
    const HANDLE source = ::RegisterEventSourceA(nullptr, "rotorctl");
    if (!source) return;
    const char *strings[] = {text.c_str()};
    ::ReportEventA(source, type, 0, 0, nullptr, 1, 0, strings, nullptr);
    ::DeregisterEventSource(source);
}

// ---- the service process ---------------------------------------------------

struct Running {
    std::string name;
    std::vector<std::string> options;
    Rotorlink *link = nullptr;
    SERVICE_STATUS_HANDLE handle = nullptr;
    std::mutex lock;  // the control handler's thread reports too
    SERVICE_STATUS status{};
    int exit_status = kExitOk;
};
Running g_running;

void report_state(DWORD state, DWORD wait_ms = 0) {
    std::lock_guard<std::mutex> hold(g_running.lock);
    SERVICE_STATUS &s = g_running.status;
    s.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    s.dwCurrentState = state;
    s.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
    s.dwWaitHint = wait_ms;
    s.dwCheckPoint = state == SERVICE_RUNNING || state == SERVICE_STOPPED ? 0 : s.dwCheckPoint + 1;
    s.dwWin32ExitCode = NO_ERROR;
    s.dwServiceSpecificExitCode = 0;
    // A failure the manager restarts the station after; not a usage error
    // or a bad value (the options changed by hand), which trying again
    // would not mend: the log and the event log have it.
    const int status = g_running.exit_status;
    if (state == SERVICE_STOPPED && status != kExitOk && status != kExitUsage && status != kExitBadValue) {
        s.dwWin32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR;
        s.dwServiceSpecificExitCode = static_cast<DWORD>(g_running.exit_status);
    }
    ::SetServiceStatus(g_running.handle, &s);
}

std::string local_time() {
    SYSTEMTIME t;
    ::GetLocalTime(&t);
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u", t.wYear, t.wMonth, t.wDay, t.wHour,
                  t.wMinute, t.wSecond, t.wMilliseconds);
    return text;
}

// Stop and shutdown take the way of Ctrl-C: the bridge logs out and ends.
DWORD WINAPI on_control(DWORD control, DWORD, void *, void *) {
    switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
        log_line("station %s: %s at %s", g_running.name.c_str(),
                 control == SERVICE_CONTROL_STOP ? "stop" : "shutdown", local_time().c_str());
        report_state(SERVICE_STOP_PENDING, kStopWaitMs);
        sysio::request_stop();
        return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
        return NO_ERROR;
    default:
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

// stdout and stderr, which a service has none of, appended to the log.
// freopen does it under Windows; Wine's refuses a stream that has no
// descriptor, so there the log goes under descriptors 1 and 2 and the
// streams are pointed at them (msvcrt's FILE is the documented _iobuf).
bool open_log(const std::string &path, std::string &why) {
    if (std::freopen(path.c_str(), "a", stdout) && std::freopen(path.c_str(), "a", stderr)) {
        std::setvbuf(stderr, nullptr, _IONBF, 0);
        return true;
    }
    const HANDLE file = ::CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        why = system_error(("CreateFile " + path).c_str());
        return false;
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(file), _O_APPEND | _O_TEXT);
    if (fd < 0) {
        ::CloseHandle(file);
        why = sysio::call_error("_open_osfhandle");
        return false;
    }
    const bool moved = ::_dup2(fd, 1) == 0 && ::_dup2(fd, 2) == 0;
    ::_close(fd);
    if (!moved) {
        why = sysio::call_error("_dup2");
        return false;
    }
#ifndef _UCRT
    stdout->_file = 1;
    stderr->_file = 2;
#endif
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    return true;
}

// The station's serve, with its identifier file in its own folder unless
// the options name one; the exit status.
int run_station(Running &r) {
    const std::string folder = station_folder(r.name);
    std::string why;
    if (folder.empty()) why = "no folder for common application data (SHGetFolderPath)";
    if (!why.empty() || !make_station_folder(folder, why) || !open_log(folder + "\\service.log", why)) {
        report_event(EVENTLOG_ERROR_TYPE, "rotorctl station " + r.name + ": " + why);
        return kExitInternal;
    }
    log_line("station %s starting at %s", r.name.c_str(), local_time().c_str());
    Invocation inv;
    if (const int status = read_serve_options(r.options, inv); status != kExitOk) return status;
    if (inv.id_file.empty() && !inv.app_id) inv.id_file = folder + "\\app-id";
    inv.http_token_default = folder + "\\http-token";  // a console's off loopback, beside it
    sysio::ignore_logoff();
    report_state(SERVICE_RUNNING);
    const int status = run_invocation(inv, *r.link);
    log_line("station %s ended at %s with exit status %d", r.name.c_str(), local_time().c_str(), status);
    return status;
}

void WINAPI service_entry(DWORD, char **) {
    Running &r = g_running;
    r.handle = ::RegisterServiceCtrlHandlerExA(service_name(r.name).c_str(), on_control, nullptr);
    if (!r.handle) {
        report_event(EVENTLOG_ERROR_TYPE, "rotorctl station " + r.name + ": " +
                                              system_error("RegisterServiceCtrlHandlerEx"));
        r.exit_status = kExitInternal;
        return;
    }
    report_state(SERVICE_START_PENDING, kStopWaitMs);
    r.exit_status = run_station(r);
    if (r.exit_status != kExitOk)
        report_event(EVENTLOG_ERROR_TYPE, "rotorctl station " + r.name + " ended with exit status " +
                                              std::to_string(r.exit_status) + "; its log is " +
                                              station_folder(r.name) + "\\service.log");
    std::fflush(stdout);
    report_state(SERVICE_STOPPED);
}

int run(const std::string &name, const std::vector<std::string> &options, Rotorlink &link) {
    g_running.name = name;
    g_running.options = options;
    g_running.link = &link;
    std::string service = service_name(name);
    SERVICE_TABLE_ENTRYA table[] = {{&service[0], service_entry}, {nullptr, nullptr}};
    if (::StartServiceCtrlDispatcherA(table)) return g_running.exit_status;
    if (::GetLastError() == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT)
        return failed(kExitUsage, "service run is the service control manager's; start the station with "
                                  "sc start " + service + ", or run serve");
    return failed(kExitInternal, system_error("StartServiceCtrlDispatcher"));
}

// ---- install, remove, list -------------------------------------------------

std::string module_path() {
    char path[MAX_PATH * 2];
    const DWORD n = ::GetModuleFileNameA(nullptr, path, sizeof path);
    return n == 0 || n == sizeof path ? std::string() : std::string(path, n);
}

// Automatic start, and a restart after every failure: a failure is a
// crash, or serve's ending with a non-zero status.
bool configure(SC_HANDLE service, const std::string &name, std::string &why) {
    std::string text = "Station " + name + ": serves the rotator controller to tracking programs (rotorctl serve)";
    SERVICE_DESCRIPTIONA description{&text[0]};
    SC_ACTION restart[3];
    for (SC_ACTION &a : restart) a = {SC_ACTION_RESTART, kRestartDelayMs};
    SERVICE_FAILURE_ACTIONSA actions{kFailureResetSeconds, nullptr, nullptr, 3, restart};
    SERVICE_FAILURE_ACTIONS_FLAG on_exit_status{TRUE};
    if (!::ChangeServiceConfig2A(service, SERVICE_CONFIG_DESCRIPTION, &description))
        why = system_error("ChangeServiceConfig2 (description)");
    else if (!::ChangeServiceConfig2A(service, SERVICE_CONFIG_FAILURE_ACTIONS, &actions))
        why = system_error("ChangeServiceConfig2 (failure actions)");
    else if (!::ChangeServiceConfig2A(service, SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, &on_exit_status))
        // Wine has no such setting; a crash still restarts the station.
        std::fprintf(stderr, "rotorctl: service: %s: a station that ends with a failing status is not "
                             "restarted, only one that crashes\n",
                     system_error("ChangeServiceConfig2 (failure actions flag)").c_str());
    return why.empty();
}

int install(const std::string &name, const std::vector<std::string> &options) {
    Invocation inv;
    if (const int status = read_serve_options(options, inv); status != kExitOk) return status;
    if (!inv.id_file.empty() && !is_full_path(inv.id_file))
        return failed(kExitBadValue, "--id-file: give a full path such as C:\\rotor\\app-id (a service "
                                     "runs in another folder): \"" + inv.id_file + "\"");
    if (!inv.http_token_file.empty() && !is_full_path(inv.http_token_file))
        return failed(kExitBadValue, "--http-token-file: give a full path such as C:\\rotor\\http-token (a "
                                     "service runs in another folder): \"" + inv.http_token_file + "\"");
    const std::string exe = module_path();
    if (exe.empty()) return failed(kExitInternal, system_error("GetModuleFileName"));
    std::vector<std::string> words{exe, "service", "run", name};
    words.insert(words.end(), options.begin(), options.end());
    const std::string command = windows_command_line(words);
    ScHandle manager;
    if (const int status = open_manager(SC_MANAGER_CREATE_SERVICE, manager); status != kExitOk) return status;
    const std::string service = service_name(name), display = "rotorctl station " + name;
    ScHandle made(::CreateServiceA(manager.get(), service.c_str(), display.c_str(),
                                   SERVICE_CHANGE_CONFIG | SERVICE_QUERY_CONFIG | DELETE,
                                   SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                   command.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
    if (!made) {
        if (::GetLastError() == ERROR_SERVICE_EXISTS)
            return failed(kExitBadValue, "station " + name + " is installed already (service remove " + name +
                                             " first)");
        return failed(kExitInternal, system_error("CreateService"));
    }
    std::string why;
    if (!configure(made.get(), name, why)) {
        ::DeleteService(made.get());
        return failed(kExitInternal, why);
    }
    std::printf("installed %s, started with Windows; to start it now: sc start %s\n", service.c_str(),
                service.c_str());
    return kExitOk;
}

bool wait_stopped(SC_HANDLE service, DWORD limit_ms) {
    const ULONGLONG until = ::GetTickCount64() + limit_ms;
    SERVICE_STATUS s{};
    while (::QueryServiceStatus(service, &s) && s.dwCurrentState != SERVICE_STOPPED) {
        if (::GetTickCount64() > until) return false;
        ::Sleep(100);
    }
    return s.dwCurrentState == SERVICE_STOPPED;
}

// Stops a running station first; its folder stays, with the identifier the
// controller knows it by.
int remove(const std::string &name) {
    ScHandle manager;
    if (const int status = open_manager(SC_MANAGER_CONNECT, manager); status != kExitOk) return status;
    const std::string service = service_name(name);
    ScHandle s(::OpenServiceA(manager.get(), service.c_str(), SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE));
    if (!s) {
        if (::GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST)
            return failed(kExitBadValue, "no station " + name + " (service list shows them)");
        return failed(kExitInternal, system_error("OpenService"));
    }
    // One that does not stop is still removed: the manager deletes it
    // once it has stopped.
    std::string not_stopped;
    SERVICE_STATUS status{};
    if (::QueryServiceStatus(s.get(), &status) && status.dwCurrentState != SERVICE_STOPPED) {
        if (!::ControlService(s.get(), SERVICE_CONTROL_STOP, &status) &&
            ::GetLastError() != ERROR_SERVICE_NOT_ACTIVE)
            not_stopped = system_error("ControlService (stop)");
        else if (!wait_stopped(s.get(), kRemoveWaitMs))
            not_stopped = "not stopped within " + std::to_string(kRemoveWaitMs / 1000) + " s";
    }
    if (!::DeleteService(s.get())) return failed(kExitInternal, system_error("DeleteService"));
    if (!not_stopped.empty())
        return failed(kExitInternal, service + ": " + not_stopped + "; it is removed once it stops");
    std::printf("removed %s; its files stay in %s\n", service.c_str(), station_folder(name).c_str());
    return kExitOk;
}

const char *state_word(DWORD state) {
    switch (state) {
    case SERVICE_STOPPED: return "stopped";
    case SERVICE_START_PENDING: return "starting";
    case SERVICE_STOP_PENDING: return "stopping";
    case SERVICE_RUNNING: return "running";
    case SERVICE_CONTINUE_PENDING: return "continuing";
    case SERVICE_PAUSE_PENDING: return "pausing";
    case SERVICE_PAUSED: return "paused";
    default: return "unknown";
    }
}

// "failed:N" for a station that ended with serve's exit status N.
std::string state_text(const SERVICE_STATUS_PROCESS &s) {
    if (s.dwCurrentState == SERVICE_STOPPED && s.dwWin32ExitCode == ERROR_SERVICE_SPECIFIC_ERROR)
        return "failed:" + std::to_string(s.dwServiceSpecificExitCode);
    return state_word(s.dwCurrentState);
}

// The words of a command line, as the C runtime would give them.
std::vector<std::string> split_command_line(const std::string &line) {
    std::vector<std::string> words;
    const auto split = shell_function<decltype(&::CommandLineToArgvW)>("CommandLineToArgvW");
    if (!split) return words;
    const int wide_size = ::MultiByteToWideChar(CP_ACP, 0, line.c_str(), -1, nullptr, 0);
    if (wide_size <= 0) return words;
    std::wstring wide(static_cast<std::size_t>(wide_size), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, line.c_str(), -1, &wide[0], wide_size);
    int count = 0;
    wchar_t **argv = split(wide.c_str(), &count);
    if (!argv) return words;
    for (int i = 0; i < count; ++i) {
        const int n = ::WideCharToMultiByte(CP_ACP, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
        std::string word(static_cast<std::size_t>(n > 0 ? n : 1), '\0');
        ::WideCharToMultiByte(CP_ACP, 0, argv[i], -1, &word[0], n, nullptr, nullptr);
        word.resize(word.size() - 1);
        words.push_back(word);
    }
    ::LocalFree(argv);
    return words;
}

// serve's options as the station's command line keeps them.
std::string station_options(SC_HANDLE manager, const std::string &service) {
    ScHandle s(::OpenServiceA(manager, service.c_str(), SERVICE_QUERY_CONFIG));
    DWORD needed = 0;
    if (!s || (!::QueryServiceConfigA(s.get(), nullptr, 0, &needed) &&
               ::GetLastError() != ERROR_INSUFFICIENT_BUFFER))
        return "?";
    std::vector<char> buf(needed);
    auto *config = reinterpret_cast<QUERY_SERVICE_CONFIGA *>(buf.data());
    if (!::QueryServiceConfigA(s.get(), config, needed, &needed)) return "?";
    const std::vector<std::string> words = split_command_line(config->lpBinaryPathName);
    constexpr std::size_t kBeforeOptions = 4;  // the program, "service", "run", NAME
    if (words.size() < kBeforeOptions) return "?";
    return windows_command_line({words.begin() + kBeforeOptions, words.end()});
}

// A line per station: NAME, its state, serve's options.
int list() {
    ScHandle manager;
    if (const int status = open_manager(SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE, manager);
        status != kExitOk)
        return status;
    std::vector<std::pair<std::string, std::string>> stations;  // service, state
    DWORD resume = 0, needed = 0, count = 0;
    std::vector<BYTE> buf(64 * 1024);
    for (;;) {
        const BOOL done = ::EnumServicesStatusExA(manager.get(), SC_ENUM_PROCESS_INFO, SERVICE_WIN32,
                                                  SERVICE_STATE_ALL, buf.data(), static_cast<DWORD>(buf.size()),
                                                  &needed, &count, &resume, nullptr);
        if (!done && ::GetLastError() != ERROR_MORE_DATA)
            return failed(kExitInternal, system_error("EnumServicesStatusEx"));
        const auto *found = reinterpret_cast<const ENUM_SERVICE_STATUS_PROCESSA *>(buf.data());
        for (DWORD i = 0; i < count; ++i) {
            const std::string service = found[i].lpServiceName;
            if (service.compare(0, std::char_traits<char>::length(kServicePrefix), kServicePrefix) == 0)
                stations.emplace_back(service, state_text(found[i].ServiceStatusProcess));
        }
        if (done) break;
        if (count == 0) buf.resize(std::max<std::size_t>(buf.size() * 2, needed));
    }
    std::sort(stations.begin(), stations.end());
    for (const auto &[service, state] : stations)
        std::printf("%s %s %s\n", service.substr(std::char_traits<char>::length(kServicePrefix)).c_str(),
                    state.c_str(), station_options(manager.get(), service).c_str());
    return kExitOk;
}

}  // namespace

std::string windows_command_line(const std::vector<std::string> &words) {
    std::string line;
    for (const std::string &w : words) {
        if (!line.empty()) line += ' ';
        if (!w.empty() && w.find_first_of(" \t\n\v\"") == std::string::npos) {
            line += w;
            continue;
        }
        // Backslashes are plain but before a quote, where each one doubles
        // and the quote takes one more; so do those before the closing one.
        line += '"';
        std::size_t backslashes = 0;
        for (char c : w) {
            if (c == '\\') {
                ++backslashes;
                continue;
            }
            line.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
            line += c;
            backslashes = 0;
        }
        line.append(backslashes * 2, '\\');
        line += '"';
    }
    return line;
}

std::string service_help() {
    return "\n"
           "service: a station's serve as a Windows service (an administrator's Command\n"
           "Prompt), started with Windows and again 5 s after a failure; its identifier\n"
           "file (unless --id-file or --app-id is given), the web console's token (made\n"
           "off loopback unless --http-token-file is given) and its log, service.log, are\n"
           "in %ProgramData%\\rotorctl\\NAME\\. Stopping it logs out.\n"
           "  service install NAME [serve's options]   the service rotorctl-NAME\n"
           "  service remove NAME                      stops it and removes it\n"
           "  service list                             NAME, state (failed:N: it ended with\n"
           "                                           exit status N), options of each\n";
}

namespace {

int service_command(const std::vector<std::string> &args, Rotorlink &link) {
    const std::string what = args.empty() ? "" : args[0];
    const std::size_t given = args.size();
    const bool named = (what == "install" || what == "run") ? given >= 2 : what == "remove" ? given == 2 : false;
    if (what == "list" && given == 1) return list();
    if (!named)
        return failed(kExitUsage, "usage: rotorctl service install NAME [serve's options] | service remove NAME"
                                  " | service list");
    const std::string &name = args[1];
    if (!valid_name(name))
        return failed(kExitBadValue, "not a station name (letters, digits, '-', '_', '.'; up to " +
                                         std::to_string(kMaxName) + "): \"" + name + "\"");
    const std::vector<std::string> options(args.begin() + 2, args.end());
    if (what == "install") return install(name, options);
    if (what == "run") return run(name, options, link);
    return remove(name);
}

}  // namespace

// The output flushed here: at exit a pipe may not get it.
int service_main(const std::vector<std::string> &args, Rotorlink &link) {
    const int status = service_command(args, link);
    if (std::fflush(stdout) != 0 && status == kExitOk) return failed(kExitInternal, "cannot write the output");
    return status;
}

}  // namespace rotorctl
