#include "modal_script.h"

#include "resource.h"

namespace {

ModalScript *current = nullptr;

constexpr int kMessageText = 0xFFFF; // the message box's text
constexpr int kMessageIcon = 0x0440; // and its icon
constexpr DWORD kUnhandledMs = 5000;

BOOL CALLBACK CollectWindow(HWND window, LPARAM found)
{
    if (IsWindowVisible(window) && IsWindowEnabled(window))
        reinterpret_cast<std::vector<HWND> *>(found)->push_back(window);
    return TRUE;
}

} // namespace

std::string TextOf(HWND window)
{
    char text[1024] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

HWND ModalWindow()
{
    std::vector<HWND> found;
    EnumThreadWindows(GetCurrentThreadId(), CollectWindow, reinterpret_cast<LPARAM>(&found));
    // A message box above a dialog: the dialog is disabled while it shows.
    return found.empty() ? nullptr : found.front();
}

bool IsMessageBox(HWND window) { return GetDlgItem(window, kMessageText) != nullptr; }

ShownBox ReadBox(HWND box)
{
    ShownBox shown;
    shown.caption = TextOf(box);
    shown.text = TextOf(GetDlgItem(box, kMessageText));
    const auto icon = reinterpret_cast<HICON>(SendDlgItemMessageA(box, kMessageIcon, STM_GETICON, 0, 0));
    if (!icon || !IsWindowVisible(GetDlgItem(box, kMessageIcon)))
        shown.icon = ShownBox::None;
    else if (icon == LoadIconA(nullptr, IDI_ERROR))
        shown.icon = ShownBox::Error;
    else if (icon == LoadIconA(nullptr, IDI_INFORMATION))
        shown.icon = ShownBox::Information;
    else
        shown.icon = ShownBox::Other;
    return shown;
}

void Click(HWND window, int id) { SendMessageA(GetDlgItem(window, id), BM_CLICK, 0, 0); }

std::string InputBoxTexts(HWND box)
{
    return TextOf(box) + "|" + TextOf(GetDlgItem(box, IDC_InputBox_Prompt)) + "|" +
           TextOf(GetDlgItem(box, IDC_InputBox_Edit));
}

void AnswerInput(HWND box, const std::string &text)
{
    SetDlgItemTextA(box, IDC_InputBox_Edit, text.c_str());
    Click(box, IDOK);
}

void CancelInput(HWND box) { Click(box, IDCANCEL); }

ModalScript::ModalScript()
{
    current = this;
    timer = SetTimer(nullptr, 0, 5, Tick);
}

ModalScript::~ModalScript()
{
    KillTimer(nullptr, timer);
    current = nullptr;
}

void CALLBACK ModalScript::Tick(HWND, UINT, UINT_PTR, DWORD)
{
    if (current)
        current->OnTick();
}

void ModalScript::OnTick()
{
    static bool running = false;
    if (running)
        return; // a step's own modal loop ticks too
    HWND window = ModalWindow();
    if (!window) {
        waiting = nullptr;
        return;
    }
    running = true;
    if (IsMessageBox(window)) {
        boxes.push_back(ReadBox(window));
        if (whileBoxShown)
            whileBoxShown(boxes.back());
        SendMessageA(window, WM_COMMAND, IDOK, 0);
        waiting = nullptr;
    } else if (!steps.empty()) {
        auto step = steps.front();
        steps.pop_front();
        step(window);
        waiting = nullptr;
    } else if (window != waiting) {
        waiting = window;
        waitingSince = GetTickCount();
    } else if (GetTickCount() - waitingSince > kUnhandledMs) {
        unhandled.push_back(TextOf(window));
        SendMessageA(window, WM_CLOSE, 0, 0);
        waiting = nullptr;
    }
    running = false;
}

std::vector<std::string> ModalScript::Messages() const
{
    std::vector<std::string> texts;
    for (const ShownBox &box : boxes)
        if (box.icon != ShownBox::Error)
            texts.push_back(box.text);
    return texts;
}

std::vector<std::string> ModalScript::Errors() const
{
    std::vector<std::string> texts;
    for (const ShownBox &box : boxes)
        if (box.icon == ShownBox::Error)
            texts.push_back(box.text);
    return texts;
}
