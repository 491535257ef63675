#include "win_dialog_view.h"

#include "core/number_rules.h"
#include "win_locale.h"

#include <commctrl.h>

#include <climits>
#include <cmath>
#include <stdexcept>

namespace {

std::string ClassOf(HWND window)
{
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

bool IsRadio(HWND window)
{
    const LONG_PTR type = GetWindowLongPtrA(window, GWL_STYLE) & BS_TYPEMASK;
    return ClassOf(window) == "Button" && (type == BS_AUTORADIOBUTTON || type == BS_RADIOBUTTON);
}

bool IsFrame(HWND window)
{
    return ClassOf(window) == "Button" && (GetWindowLongPtrA(window, GWL_STYLE) & BS_TYPEMASK) == BS_GROUPBOX;
}

RECT ScreenRect(HWND window)
{
    RECT r{};
    GetWindowRect(window, &r);
    return r;
}

bool Inside(const RECT &inner, const RECT &outer)
{
    return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top &&
           inner.bottom <= outer.bottom;
}

// Spin edits take what a number of their kind can hold: digits, a minus
// sign where the range goes below zero, the separator where there are
// decimals. Shortcuts (Ctrl with a letter) pass.
LRESULT CALLBACK SpinKeyFilter(HWND edit, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR data)
{
    if (message == WM_CHAR && !(GetKeyState(VK_CONTROL) < 0 && wParam < 0x20)) {
        const auto flags = static_cast<unsigned>(data);
        const auto key = static_cast<char32_t>(wParam);
        const bool passes = key == 8 || (key >= U'0' && key <= U'9') || (key == U'-' && (flags & 1)) ||
                            (key == DecimalSeparatorChar() && (flags & 2));
        if (!passes)
            return 0;
    }
    if (message == WM_NCDESTROY)
        RemoveWindowSubclass(edit, SpinKeyFilter, id);
    return DefSubclassProc(edit, message, wParam, lParam);
}

// The classic group box draws its caption in the text colour even when it
// is disabled: a disabled frame is drawn here instead, its caption greyed
// as the labels of the controls inside it are.
void PaintDisabledFrame(HWND frame, HDC dc)
{
    const auto font = reinterpret_cast<HFONT>(SendMessageA(frame, WM_GETFONT, 0, 0));
    const HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
    auto brush = reinterpret_cast<HBRUSH>(
        SendMessageA(GetParent(frame), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(frame)));
    if (!brush)
        brush = GetSysColorBrush(COLOR_3DFACE);
    RECT client{};
    GetClientRect(frame, &client);
    TEXTMETRICA metrics{};
    GetTextMetricsA(dc, &metrics);
    RECT line = client;
    line.top += metrics.tmHeight / 2 - 1;
    DrawEdge(dc, &line, EDGE_ETCHED, BF_RECT);
    const std::string caption = WindowText(frame);
    SIZE size{};
    GetTextExtentPoint32A(dc, caption.c_str(), static_cast<int>(caption.size()), &size);
    const int left = 7;
    RECT label{left - 1, 0, left + size.cx + 1, size.cy};
    FillRect(dc, &label, brush);
    DrawStateA(dc, nullptr, nullptr, reinterpret_cast<LPARAM>(caption.c_str()), static_cast<WPARAM>(caption.size()),
               left, 0, size.cx, size.cy, DST_TEXT | DSS_DISABLED);
    if (oldFont)
        SelectObject(dc, oldFont);
}

LRESULT CALLBACK FramePaint(HWND frame, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR)
{
    if ((message == WM_PAINT || message == WM_PRINTCLIENT) && !IsWindowEnabled(frame)) {
        PAINTSTRUCT paint{};
        HDC dc = message == WM_PAINT ? BeginPaint(frame, &paint) : reinterpret_cast<HDC>(wParam);
        PaintDisabledFrame(frame, dc);
        if (message == WM_PAINT)
            EndPaint(frame, &paint);
        return 0;
    }
    if (message == WM_NCDESTROY)
        RemoveWindowSubclass(frame, FramePaint, id);
    return DefSubclassProc(frame, message, wParam, lParam);
}

} // namespace

std::string WindowText(HWND window)
{
    std::string text(static_cast<std::size_t>(GetWindowTextLengthA(window)) + 1, '\0');
    text.resize(static_cast<std::size_t>(GetWindowTextA(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

bool PreTranslate(HWND dialog, MSG &message)
{
    // An open drop-down list takes Enter as the choice of its item.
    if (message.message == WM_KEYDOWN && message.wParam == VK_RETURN &&
        (message.hwnd == dialog || IsChild(dialog, message.hwnd)) &&
        !(ClassOf(message.hwnd) == "ComboBox" && SendMessageA(message.hwnd, CB_GETDROPPEDSTATE, 0, 0)))
        return true;
    return IsDialogMessageA(dialog, &message) != FALSE;
}

WinDialogView::WinDialogView(std::vector<int> controlIds)
{
    for (int id : controlIds) {
        Entry entry;
        entry.id = id;
        entries.push_back(entry);
    }
}

void WinDialogView::Attach(HWND window)
{
    dialog = window;
    std::vector<HWND> children;
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        children.push_back(child);
    for (Entry &entry : entries) {
        entry.window = GetDlgItem(dialog, entry.id);
        if (!entry.window)
            throw std::logic_error("the dialog template has no control " + std::to_string(entry.id));
        if (!IsFrame(entry.window))
            continue;
        SetWindowSubclass(entry.window, FramePaint, static_cast<UINT_PTR>(entry.id), 0);
        const RECT frame = ScreenRect(entry.window);
        for (HWND child : children) {
            if (child == entry.window || !Inside(ScreenRect(child), frame))
                continue;
            entry.inside.push_back(child);
            if (IsRadio(child))
                entry.radios.push_back(child);
        }
    }
}

void WinDialogView::SetSpin(int control, double min, double max, double step, int decimals)
{
    Entry &entry = At(control);
    entry.isSpin = true;
    entry.spin.min = min;
    entry.spin.max = max;
    entry.spin.step = step;
    entry.spin.decimals = decimals;
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (ClassOf(child) == UPDOWN_CLASSA &&
            reinterpret_cast<HWND>(SendMessageA(child, UDM_GETBUDDY, 0, 0)) == entry.window)
            entry.spin.updown = child;
    if (entry.spin.updown && decimals == 0) {
        SendMessageA(entry.spin.updown, UDM_SETRANGE32, static_cast<WPARAM>(static_cast<int>(min)),
                     static_cast<LPARAM>(static_cast<int>(max)));
    } else if (entry.spin.updown) {
        // Decimals step in UDN_DELTAPOS; the up-down only needs room to move
        // either way (and up to mean up).
        SendMessageA(entry.spin.updown, UDM_SETRANGE32, static_cast<WPARAM>(-1000000), 1000000);
        SendMessageA(entry.spin.updown, UDM_SETPOS32, 0, 0);
    }
    // The up-down control subclasses its buddy too; both filters chain.
    const unsigned flags = (min < 0 ? 1u : 0u) | (decimals > 0 ? 2u : 0u);
    SetWindowSubclass(entry.window, SpinKeyFilter, static_cast<UINT_PTR>(control), flags);
}

HWND WinDialogView::Item(int control) const { return At(control).window; }

int WinDialogView::ControlOf(int id) const
{
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].id == id)
            return static_cast<int>(i);
    return -1;
}

int WinDialogView::GroupOfRadio(HWND radio) const
{
    for (std::size_t i = 0; i < entries.size(); ++i)
        for (HWND item : entries[i].radios)
            if (item == radio)
                return static_cast<int>(i);
    return -1;
}

bool WinDialogView::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CLOSE:
        if (modal)
            EndModal(console::mrCancel);
        return true;
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        // Enter and Escape arrive as these; no button answers to them.
        if (id == IDOK || id == IDCANCEL)
            return true;
        const int control = ControlOf(id);
        if (HIWORD(wParam) == EN_KILLFOCUS && control >= 0 && At(control).isSpin) {
            // The text is tidied up to the value it stands for.
            SetValue(control, Value(control));
            return true;
        }
        return false;
    }
    case WM_NOTIFY: {
        const auto *header = reinterpret_cast<const NMHDR *>(lParam);
        if (header->code != UDN_DELTAPOS)
            return false;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].isSpin && entries[i].spin.updown == header->hwndFrom && entries[i].spin.decimals > 0) {
                StepSpin(static_cast<int>(i), reinterpret_cast<const NMUPDOWN *>(lParam)->iDelta);
                // The up-down's own position is not used for decimals.
                SetWindowLongPtrA(dialog, DWLP_MSGRESULT, TRUE);
                return true;
            }
        }
        return false;
    }
    default:
        return false;
    }
}

void WinDialogView::StepSpin(int control, int delta)
{
    const Spin &spin = At(control).spin;
    double value = Value(control) + delta * spin.step;
    value = console::RoundToDecimals(value, spin.decimals);
    SetValue(control, value < spin.min ? spin.min : value > spin.max ? spin.max : value);
}

std::string WinDialogView::Text(int control) const { return WindowText(Item(control)); }

void WinDialogView::SetText(int control, const std::string &text) { SetWindowTextA(Item(control), text.c_str()); }

bool WinDialogView::Checked(int control) const
{
    return SendMessageA(Item(control), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void WinDialogView::SetChecked(int control, bool checked)
{
    SendMessageA(Item(control), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

int WinDialogView::ItemIndex(int control) const
{
    const Entry &entry = At(control);
    if (entry.radios.empty()) {
        const LRESULT index = SendMessageA(entry.window, CB_GETCURSEL, 0, 0);
        return index == CB_ERR ? -1 : static_cast<int>(index);
    }
    for (std::size_t i = 0; i < entry.radios.size(); ++i)
        if (SendMessageA(entry.radios[i], BM_GETCHECK, 0, 0) == BST_CHECKED)
            return static_cast<int>(i);
    return -1;
}

void WinDialogView::SetItemIndex(int control, int index)
{
    const Entry &entry = At(control);
    if (entry.radios.empty()) {
        SendMessageA(entry.window, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
        return;
    }
    for (std::size_t i = 0; i < entry.radios.size(); ++i)
        SendMessageA(entry.radios[i], BM_SETCHECK, static_cast<int>(i) == index ? BST_CHECKED : BST_UNCHECKED, 0);
}

double WinDialogView::Value(int control) const
{
    const Entry &entry = At(control);
    const Spin &spin = entry.spin;
    const std::string text = WindowText(entry.window);
    double value = spin.value;
    if (spin.decimals > 0) {
        try {
            value = console::RoundToDecimals(console::StrToFloat(text, DecimalSeparator()), spin.decimals);
        } catch (const std::exception &) {
            // Not a number: the value stays what it was.
        }
    } else {
        const int number = console::StrToIntDef(text, INT_MIN);
        if (number != INT_MIN)
            value = number;
    }
    return value < spin.min ? spin.min : value > spin.max ? spin.max : value;
}

void WinDialogView::SetValue(int control, double value)
{
    Entry &entry = At(control);
    entry.spin.value = value;
    if (entry.spin.decimals > 0) {
        SetWindowTextA(entry.window, console::FormatFixed(value, entry.spin.decimals, DecimalSeparator()).c_str());
        return;
    }
    const int number = static_cast<int>(value);
    SetWindowTextA(entry.window, std::to_string(number).c_str());
    if (entry.spin.updown)
        SendMessageA(entry.spin.updown, UDM_SETPOS32, 0, number);
}

void WinDialogView::SetEnabled(int control, bool enabled)
{
    const Entry &entry = At(control);
    EnableWindow(entry.window, enabled);
    for (HWND child : entry.inside)
        EnableWindow(child, enabled);
}

void WinDialogView::SetVisible(int control, bool visible)
{
    const Entry &entry = At(control);
    ShowWindow(entry.window, visible ? SW_SHOW : SW_HIDE);
    for (HWND child : entry.inside)
        ShowWindow(child, visible ? SW_SHOW : SW_HIDE);
}

void WinDialogView::FocusControl(int control)
{
    // A hidden dialog takes the focus when it is shown.
    if (IsWindowVisible(dialog))
        SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(control)), TRUE);
    else
        pendingFocus = Item(control);
}

void WinDialogView::SetCaption(const std::string &caption) { SetWindowTextA(dialog, caption.c_str()); }

void WinDialogView::Centre()
{
    RECT work{}, frame{};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    GetWindowRect(dialog, &frame);
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    SetWindowPos(dialog, nullptr, work.left + (work.right - work.left - width) / 2,
                 work.top + (work.bottom - work.top - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

int WinDialogView::ShowModal()
{
    Centre();
    HWND owner = GetWindow(dialog, GW_OWNER);
    const bool disableOwner = owner && IsWindowEnabled(owner);
    if (disableOwner)
        EnableWindow(owner, FALSE);
    modal = true;
    modalResult = console::mrNone;
    ShowWindow(dialog, SW_SHOW);
    SetActiveWindow(dialog);
    HWND focus = pendingFocus;
    pendingFocus = nullptr;
    if (!focus) {
        // Focus where it was left, unless that control is no longer usable.
        const HWND now = GetFocus();
        if (!now || !IsChild(dialog, now) || !IsWindowVisible(now) || !IsWindowEnabled(now))
            focus = GetNextDlgTabItem(dialog, nullptr, FALSE);
    }
    if (focus)
        SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(focus), TRUE);
    MSG message;
    while (modalResult == console::mrNone) {
        const BOOL got = GetMessageA(&message, nullptr, 0, 0);
        if (got <= 0) {
            // The program is ending: the loop above gets the quit again.
            PostQuitMessage(static_cast<int>(message.wParam));
            modalResult = console::mrCancel;
            break;
        }
        if (!PreTranslate(dialog, message)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
    modal = false;
    // The owner first, so that it becomes the active window again.
    if (disableOwner)
        EnableWindow(owner, TRUE);
    ShowWindow(dialog, SW_HIDE);
    return modalResult;
}

void WinDialogView::EndModal(int result)
{
    if (modal)
        modalResult = result;
}
