// Drives the real rotorpanel.exe as a user would, from another process:
//   rotorpanel_driver PATH\rotorpanel.exe tcp HOST | com PORT
//   rotorpanel_driver PATH\rotorpanel.exe shots PORT FOLDER
// It starts the program, finds its windows by caption, presses buttons with
// a posted BM_CLICK (a sent one would block while the action's modal window
// is open), types with WM_SETTEXT and reads the message boxes' text. Over
// the link given: Load lib, New app id, ETH init or COM init, Logon, Get
// angle, Set angles, Get config (viewing only), Logout, Free lib, then it
// closes the main window. Exit status 0 when every step saw what it should;
// otherwise the step and what it saw, on stderr.
// With "shots" it logs on over the COM port and shows each form in turn for
// scripts/screenshots-windows: for each it writes FOLDER\NAME.rect (the
// window's place on the screen) and waits for FOLDER\NAME.png.
#include "resource.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kMessageText = 0xFFFF; // the message box's text
constexpr DWORD kStepMs = 20000;

DWORD panel = 0; // the program's process id
HWND mainWindow = nullptr;
std::string step = "start";

[[noreturn]] void Fail(const std::string &what)
{
    std::fprintf(stderr, "rotorpanel_driver: %s: %s\n", step.c_str(), what.c_str());
    std::exit(1);
}

std::string TextOf(HWND window)
{
    char text[512] = {};
    // WM_GETTEXT crosses into the other process with its text.
    SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000,
                        nullptr);
    return text;
}

struct Search {
    std::function<bool(HWND)> wanted;
    HWND found;
};

BOOL CALLBACK Visit(HWND window, LPARAM data)
{
    auto *search = reinterpret_cast<Search *>(data);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == panel && IsWindowVisible(window) && search->wanted(window)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// The program's visible top-level window that satisfies wanted, waited for.
HWND WaitFor(const char *what, std::function<bool(HWND)> wanted)
{
    const DWORD start = GetTickCount();
    for (;;) {
        Search search{wanted, nullptr};
        EnumWindows(Visit, reinterpret_cast<LPARAM>(&search));
        if (search.found)
            return search.found;
        if (GetTickCount() - start > kStepMs)
            Fail(std::string("no ") + what + " came up");
        Sleep(10);
    }
}

void WaitUntil(const char *what, std::function<bool()> done)
{
    const DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > kStepMs)
            Fail(std::string("waited in vain for ") + what);
        Sleep(10);
    }
}

bool IsMessageBox(HWND w) { return GetDlgItem(w, kMessageText) != nullptr; }
bool IsInputBox(HWND w) { return GetDlgItem(w, IDC_InputBox_Edit) != nullptr; }

void Press(int button)
{
    HWND control = GetDlgItem(mainWindow, button);
    WaitUntil("the button to be enabled", [&] { return IsWindowEnabled(control) != FALSE; });
    PostMessageA(control, BM_CLICK, 0, 0);
}

void Expect(const std::string &seen, const std::string &wanted, const char *what)
{
    if (seen != wanted)
        Fail(std::string(what) + " \"" + seen + "\", wanted \"" + wanted + "\"");
}

// Reads the next message box, checks it and closes it with its OK button.
std::string MessageShown(const std::string &wanted)
{
    HWND box = WaitFor("message box", IsMessageBox);
    Expect(TextOf(box), "Rotorpanel", "message box caption");
    const std::string text = TextOf(GetDlgItem(box, kMessageText));
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    WaitUntil("the message box to close", [&] { return !IsWindow(box) || !IsWindowVisible(box); });
    if (!wanted.empty())
        Expect(text, wanted, "message");
    return text;
}

void Answer(const std::string &texts, const std::string &answer)
{
    HWND box = WaitFor("input box", IsInputBox);
    Expect(TextOf(box) + "|" + TextOf(GetDlgItem(box, IDC_InputBox_Prompt)) + "|" +
               TextOf(GetDlgItem(box, IDC_InputBox_Edit)),
           texts, "input box");
    SendMessageA(GetDlgItem(box, IDC_InputBox_Edit), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(answer.c_str()));
    PostMessageA(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
}

HWND Dialog(const char *caption)
{
    return WaitFor(caption, [caption](HWND w) { return TextOf(w) == caption && IsWindowEnabled(w); });
}

void Begin(const char *name) { step = name; }

// Hands the window's place to the picture taker and waits for the picture.
void Shot(const std::string &folder, const char *name, HWND window)
{
    Sleep(700); // painted, and the caret's blink settled
    RECT r{};
    GetWindowRect(window, &r);
    const std::string base = folder + "\\" + name;
    if (FILE *f = std::fopen((base + ".tmp").c_str(), "w")) {
        std::fprintf(f, "%ld %ld %ld %ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
        std::fclose(f);
    }
    MoveFileA((base + ".tmp").c_str(), (base + ".rect").c_str());
    WaitUntil("the picture", [&] { return GetFileAttributesA((base + ".png").c_str()) != INVALID_FILE_ATTRIBUTES; });
}

void Shots(const std::string &port, const std::string &folder)
{
    Begin("shots");
    Press(IDC_Form1_btnLoad);
    MessageShown("DLL loaded");
    Press(IDC_Form1_btn_azel_new_app_id);
    Press(IDC_Form1_btn_azel_com_init);
    Answer("Rotorpanel|COM port number|COM1", port);
    MessageShown("Success.");
    Press(IDC_Form1_btn_angle4);
    MessageShown("Ok");
    WaitUntil("every action", [] { return IsWindowEnabled(GetDlgItem(mainWindow, IDC_Form1_btn_angle9)) != FALSE; });
    Shot(folder, "main", mainWindow);

    Press(IDC_Form1_btn_angle7);
    HWND angles = Dialog("Form2");
    SendMessageA(GetDlgItem(angles, IDC_Form2_Edit1), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("45.5"));
    SendMessageA(GetDlgItem(angles, IDC_Form2_Edit2), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("30"));
    Shot(folder, "angles", angles);
    PostMessageA(GetDlgItem(angles, IDC_Form2_Button2), BM_CLICK, 0, 0);
    WaitUntil("the dialog to close", [&] { return !IsWindowVisible(angles); });

    // Editing, two azimuth rotors unpaired: every frame usable.
    Press(IDC_Form1_btn_angle8);
    HWND config = Dialog("Motor configuration");
    HWND templates = GetDlgItem(config, IDC_Form3_cbxTemplate);
    SendMessageA(templates, CB_SETCURSEL, 4, 0);
    SendMessageA(config, WM_COMMAND, MAKEWPARAM(IDC_Form3_cbxTemplate, CBN_SELCHANGE), reinterpret_cast<LPARAM>(templates));
    Shot(folder, "motor-config", config);
    PostMessageA(GetDlgItem(config, IDC_Form3_Button2), BM_CLICK, 0, 0);
    WaitUntil("the dialog to close", [&] { return !IsWindowVisible(config); });

    Press(IDC_Form1_btn_angle3);
    Answer("Rotorpanel|ROTOR number (from zero)|0", "0");
    HWND rotor = Dialog("CONFGI OF MOTOR 0");
    Shot(folder, "rotor-params", rotor);
    PostMessageA(GetDlgItem(rotor, IDC_RotorParams_Button1), BM_CLICK, 0, 0);
    WaitUntil("the dialog to close", [&] { return !IsWindowVisible(rotor); });
}

} // namespace

int main(int argc, char **argv)
{
    const std::string mode = argc > 2 ? argv[2] : "";
    if (!((argc == 4 && (mode == "tcp" || mode == "com")) || (argc == 5 && mode == "shots"))) {
        std::fprintf(stderr, "usage: rotorpanel_driver PATH\\rotorpanel.exe tcp HOST | com PORT | shots PORT FOLDER\n");
        return 2;
    }
    const bool tcp = mode == "tcp";
    const std::string link = argv[3];

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    // Runs at once would take the active window from each other on one
    // desktop: the program gets one of its own, and so does this thread, to
    // find its windows there. The pictures are taken on the shared one.
    std::string desktop = "rotorpanel-e2e-" + std::to_string(GetCurrentProcessId());
    if (mode != "shots") {
        HDESK own = CreateDesktopA(desktop.c_str(), nullptr, nullptr, 0, GENERIC_ALL, nullptr);
        if (!own || !SetThreadDesktop(own))
            Fail("cannot make a desktop (error " + std::to_string(GetLastError()) + ")");
        startup.lpDesktop = desktop.data();
    }
    PROCESS_INFORMATION process{};
    std::string command = std::string("\"") + argv[1] + "\"";
    if (!CreateProcessA(argv[1], command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        Fail("cannot start " + std::string(argv[1]));
    panel = process.dwProcessId;
    // Found while it is still being made, a window may not have its
    // controls yet: wait for the last button.
    mainWindow = WaitFor("Form1", [](HWND w) {
        return TextOf(w) == "Form1" && GetDlgItem(w, IDC_Form1_btn_angle9) != nullptr;
    });

    if (mode == "shots") {
        Shots(link, argv[4]);
        PostMessageA(mainWindow, WM_CLOSE, 0, 0);
        WaitForSingleObject(process.hProcess, kStepMs);
        return 0;
    }

    Begin("Load lib");
    Press(IDC_Form1_btnLoad);
    MessageShown("DLL loaded");

    Begin("New app id");
    HWND label = GetDlgItem(mainWindow, IDC_Form1_lbAppId);
    Press(IDC_Form1_btn_azel_new_app_id);
    WaitUntil("an identifier", [&] { return TextOf(label) != "App ID: none"; });
    const std::string id = TextOf(label).substr(8);
    if (id.size() != 17 || id[8] != ',' || id.substr(0, 8) == "00000000" || id.substr(9) == "00000000")
        Fail("label \"" + TextOf(label) + "\"");

    if (tcp) {
        Begin("ETH init");
        Press(IDC_Form1_btn_azel_eth_init);
        Answer("Tets|Host|192.168.1.100", link);
    } else {
        Begin("COM init");
        Press(IDC_Form1_btn_azel_com_init);
        Answer("Rotorpanel|COM port number|COM1", link);
    }
    MessageShown("Success.");

    Begin("Logon");
    Press(IDC_Form1_btn_angle4);
    MessageShown("Ok");

    Begin("Get angle");
    Press(IDC_Form1_btn_angle);
    Answer("Rotorpanel|ROTOR number (from zero)|0", "1");
    const std::string angle = MessageShown("");
    if (angle.rfind("ROTOR 1: ", 0) != 0)
        Fail("message \"" + angle + "\"");

    Begin("Set angles");
    Press(IDC_Form1_btn_angle7);
    HWND angles = Dialog("Form2");
    if (!IsWindowVisible(GetDlgItem(angles, IDC_Form2_Edit2)))
        Fail("the second angle is hidden");
    SendMessageA(GetDlgItem(angles, IDC_Form2_Edit1), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("45.5"));
    SendMessageA(GetDlgItem(angles, IDC_Form2_Edit2), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("30"));
    PostMessageA(GetDlgItem(angles, IDC_Form2_Button1), BM_CLICK, 0, 0);
    MessageShown("Ok");

    Begin("Get config");
    Press(IDC_Form1_btn_angle2);
    HWND config = Dialog("Motor configuration");
    // Viewing: the record as read, nothing usable but "Ok".
    const std::string shownTemplate = TextOf(GetDlgItem(config, IDC_Form3_cbxTemplate));
    if (IsWindowVisible(GetDlgItem(config, IDC_Form3_Button2)) ||
        IsWindowEnabled(GetDlgItem(config, IDC_Form3_cbxTemplate)) ||
        IsWindowEnabled(GetDlgItem(config, IDC_Form3_UseShortWayItem0)) ||
        !IsWindowEnabled(GetDlgItem(config, IDC_Form3_Button1)))
        Fail("the dialog is not in its viewing mode");
    PostMessageA(GetDlgItem(config, IDC_Form3_Button1), BM_CLICK, 0, 0);
    WaitUntil("the dialog to close", [&] { return !IsWindowVisible(config); });

    Begin("Logout");
    Press(IDC_Form1_btn_angle5);
    MessageShown("Ok");

    Begin("Free lib");
    Press(IDC_Form1_btnFree);
    MessageShown("DLL unloaded");
    WaitUntil("Load lib to be enabled again",
              [] { return IsWindowEnabled(GetDlgItem(mainWindow, IDC_Form1_btnLoad)) != FALSE; });

    Begin("closing");
    PostMessageA(mainWindow, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(process.hProcess, kStepMs) != WAIT_OBJECT_0)
        Fail("rotorpanel.exe did not end");
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    if (status != 0)
        Fail("rotorpanel.exe ended with " + std::to_string(status));
    std::printf("%s %s: identifier %s, %s, template %s\n", argv[2], link.c_str(), id.c_str(), angle.c_str(),
                shownTemplate.c_str());
    return 0;
}
