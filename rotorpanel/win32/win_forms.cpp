#include "win_forms.h"

#include "resource.h"
#include "win_locale.h"

#include <commctrl.h>

#include <vector>

TForm1 *Form1 = nullptr;
TForm2 *Form2 = nullptr;
TForm3 *Form3 = nullptr;
TfrmRotorParams *frmRotorParams = nullptr;

const char *const MessageCaption = "Rotorpanel";

namespace {

// The buttons of the actions, in the order of console::TAction.
constexpr int kActionButtons[console::ActionCount] = {
    IDC_Form1_btnLoad,   IDC_Form1_btnFree,   IDC_Form1_btn_azel_new_app_id, IDC_Form1_btn_azel_eth_init,
    IDC_Form1_btn_azel_com_init, IDC_Form1_btn_angle, IDC_Form1_btn_angle1, IDC_Form1_btn_angle2,
    IDC_Form1_btn_angle3, IDC_Form1_btn_angle4, IDC_Form1_btn_angle5, IDC_Form1_btn_angle8,
    IDC_Form1_btn_angle9, IDC_Form1_btn_angle6, IDC_Form1_btn_angle7,
};

HINSTANCE Instance() { return GetModuleHandleA(nullptr); }

bool Clicked(WPARAM wParam) { return HIWORD(wParam) == BN_CLICKED; }

// The input box: a caption, a prompt, an edit preset with the default,
// OK and Cancel.
struct TInputQuery {
    const std::string &caption;
    const std::string &prompt;
    std::string &value;
};

INT_PTR CALLBACK InputBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: {
        auto *query = reinterpret_cast<TInputQuery *>(lParam);
        SetWindowLongPtrA(box, DWLP_USER, lParam);
        SetWindowTextA(box, query->caption.c_str());
        SetDlgItemTextA(box, IDC_InputBox_Prompt, query->prompt.c_str());
        SetDlgItemTextA(box, IDC_InputBox_Edit, query->value.c_str());
        // The default is selected, so typing replaces it.
        SendMessageA(box, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(box, IDC_InputBox_Edit)), TRUE);
        return FALSE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            auto *query = reinterpret_cast<TInputQuery *>(GetWindowLongPtrA(box, DWLP_USER));
            query->value = WindowText(GetDlgItem(box, IDC_InputBox_Edit));
            EndDialog(box, IDOK);
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(box, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

} // namespace

TWinForm::~TWinForm()
{
    if (window)
        DestroyWindow(window);
}

void TWinForm::Create(int templateId, HWND owner)
{
    CreateDialogParamA(Instance(), MAKEINTRESOURCEA(templateId), owner, DialogProc, reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK TWinForm::DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        auto *form = reinterpret_cast<TWinForm *>(lParam);
        SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        form->window = dialog;
        return form->Handle(message, wParam, lParam);
    }
    auto *form = reinterpret_cast<TWinForm *>(GetWindowLongPtrA(dialog, DWLP_USER));
    if (!form)
        return FALSE;
    if (message == WM_NCDESTROY) {
        form->window = nullptr;
        return FALSE;
    }
    return form->Handle(message, wParam, lParam);
}

// ---- Form2: the angle entry dialog ---------------------------------------

TForm2::TForm2(HWND owner)
    : view({IDC_Form2_Label1, IDC_Form2_Edit1, IDC_Form2_Label2, IDC_Form2_Edit2, IDC_Form2_Button1,
            IDC_Form2_Button2, IDC_Form2_CheckBox1})
{
    Create(IDD_Form2, owner);
}

LRESULT CALLBACK TForm2::Edit1KeyPress(HWND edit, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                        DWORD_PTR)
{
    // Typed characters only: Ctrl with a letter is a shortcut (copy, paste).
    if (message == WM_CHAR && !(GetKeyState(VK_CONTROL) < 0 && wParam < 0x20)) {
        auto key = static_cast<char32_t>(wParam);
        console::TAngleDialog::Edit1KeyPress(key, DecimalSeparatorChar());
        if (key == 0)
            return 0;
    }
    if (message == WM_NCDESTROY)
        RemoveWindowSubclass(edit, Edit1KeyPress, id);
    return DefSubclassProc(edit, message, wParam, lParam);
}

INT_PTR TForm2::Handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        view.Attach(window);
        for (int edit : {console::TAngleDialog::Edit1, console::TAngleDialog::Edit2})
            SetWindowSubclass(view.Item(edit), Edit1KeyPress, static_cast<UINT_PTR>(edit), 0);
        core.FormCreate();
        return FALSE;
    case WM_COMMAND:
        if (Clicked(wParam) && LOWORD(wParam) == IDC_Form2_Button1) {
            core.Button1Click();
            return TRUE;
        }
        if (Clicked(wParam) && LOWORD(wParam) == IDC_Form2_Button2) {
            core.Button2Click();
            return TRUE;
        }
        break;
    default:
        break;
    }
    return view.HandleMessage(message, wParam, lParam);
}

// ---- Form3: the motor configuration dialog -------------------------------

TForm3::TForm3(HWND owner)
    : view({IDC_Form3_GroupBox1,   IDC_Form3_cbxTemplate,  IDC_Form3_UseShortWay, IDC_Form3_UseElevationMap,
            IDC_Form3_ConstElevationMap, IDC_Form3_MouseControl, IDC_Form3_StartRotor, IDC_Form3_StopRotor,
            IDC_Form3_ShowAzimuth, IDC_Form3_PairRotors,   IDC_Form3_gControl1,   IDC_Form3_cbxControl1,
            IDC_Form3_gProtocol1,  IDC_Form3_cbxProtocol1, IDC_Form3_gControl2,   IDC_Form3_cbxControl2,
            IDC_Form3_gProtocol2,  IDC_Form3_cbxProtocol2, IDC_Form3_Button1,     IDC_Form3_Button2})
{
    Create(IDD_Form3, owner);
}

INT_PTR TForm3::Handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    using D = console::TMotorConfigDialog;
    switch (message) {
    case WM_INITDIALOG:
        view.Attach(window);
        for (D::Control list : {D::cbxTemplate, D::cbxControl1, D::cbxProtocol1, D::cbxControl2, D::cbxProtocol2})
            for (const char *item : D::Items(list))
                SendMessageA(view.Item(list), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
        core.FormCreate();
        return FALSE;
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        if (id == IDC_Form3_cbxTemplate && TemplateListNotice(HIWORD(wParam)))
            return TRUE;
        if (!Clicked(wParam))
            break;
        if (id == IDC_Form3_Button1) {
            core.Button1Click();
            return TRUE;
        }
        if (id == IDC_Form3_Button2) {
            core.Button2Click();
            return TRUE;
        }
        if (view.GroupOfRadio(reinterpret_cast<HWND>(lParam)) >= 0) {
            core.UseShortWayClick();
            return TRUE;
        }
        break;
    }
    default:
        break;
    }
    return view.HandleMessage(message, wParam, lParam);
}

bool TForm3::TemplateListNotice(int notice)
{
    HWND list = view.Item(console::TMotorConfigDialog::cbxTemplate);
    switch (notice) {
    case CBN_SELCHANGE:
        // A closed list changes by a choice of the user (arrow keys, the
        // wheel; CB_SETCURSEL sends nothing). An open one changes as the
        // user moves through it, which chooses nothing yet.
        if (SendMessageA(list, CB_GETDROPPEDSTATE, 0, 0))
            return true;
        core.cbxTemplateChange();
        return true;
    case CBN_SELENDCANCEL:
        // An open list left without a choice shows what it showed before
        // (this comes on a loss of the focus too, the list closed).
        if (SendMessageA(list, CB_GETDROPPEDSTATE, 0, 0))
            SendMessageA(list, CB_SETCURSEL, static_cast<WPARAM>(templateOnDrop), 0);
        return true;
    case CBN_DROPDOWN:
        templateOnDrop = view.ItemIndex(console::TMotorConfigDialog::cbxTemplate);
        templateChosen = false;
        return true;
    case CBN_SELENDOK:
        templateChosen = true;
        return true;
    case CBN_CLOSEUP:
        // The rule follows what the closed list shows: the choice, or what
        // it showed before when the list was left without one.
        if (templateChosen || view.ItemIndex(console::TMotorConfigDialog::cbxTemplate) != templateOnDrop)
            core.cbxTemplateChange();
        templateChosen = false;
        return true;
    default:
        return false;
    }
}

// ---- frmRotorParams: the rotor parameters dialog -------------------------

TfrmRotorParams::TfrmRotorParams(HWND owner)
    : view({IDC_RotorParams_gState,      IDC_RotorParams_gType,       IDC_RotorParams_gKing,
            IDC_RotorParams_gInput,      IDC_RotorParams_gAngles,     IDC_RotorParams_MinAngle,
            IDC_RotorParams_MaxAngle,    IDC_RotorParams_gStartRamp,  IDC_RotorParams_StartTime1,
            IDC_RotorParams_StartTime2,  IDC_RotorParams_StartTime3,  IDC_RotorParams_StartPower1,
            IDC_RotorParams_StartPower2, IDC_RotorParams_StartPower3, IDC_RotorParams_MaxPower,
            IDC_RotorParams_gStopRamp,   IDC_RotorParams_StopTime1,   IDC_RotorParams_StopTime2,
            IDC_RotorParams_StopTime3,   IDC_RotorParams_StopPower1,  IDC_RotorParams_StopPower2,
            IDC_RotorParams_StopPower3,  IDC_RotorParams_StopAt,      IDC_RotorParams_gOther,
            IDC_RotorParams_PulsesTimeout, IDC_RotorParams_Gear,      IDC_RotorParams_Button1,
            IDC_RotorParams_Button2,     IDC_RotorParams_Button3})
{
    Create(IDD_frmRotorParams, owner);
}

INT_PTR TfrmRotorParams::Handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        view.Attach(window);
        for (const auto &spin : console::TRotorParamsDialog::Spins())
            view.SetSpin(spin.control, spin.Min, spin.Max, spin.Step, spin.Decimals);
        core.FormCreate();
        return FALSE;
    case WM_COMMAND:
        if (!Clicked(wParam))
            break;
        switch (LOWORD(wParam)) {
        case IDC_RotorParams_Button1:
            core.Button1Click();
            return TRUE;
        case IDC_RotorParams_Button2:
            core.Button2Click();
            return TRUE;
        case IDC_RotorParams_Button3:
            core.Button3Click();
            return TRUE;
        default:
            break;
        }
        break;
    default:
        break;
    }
    return view.HandleMessage(message, wParam, lParam);
}

// ---- Form1: the main window ----------------------------------------------

TForm1::TForm1() { Create(IDD_Form1, nullptr); }

HWND TForm1::Button(console::TAction action) const { return GetDlgItem(window, kActionButtons[action]); }

void TForm1::alUpdate()
{
    core.alUpdate();
    // A disabled button takes no keys: Tab and Space would do nothing.
    HWND focus = GetFocus();
    if (!focus || !IsChild(window, focus) || IsWindowEnabled(focus))
        return;
    HWND next = GetNextDlgTabItem(window, focus, FALSE);
    if (next && next != focus)
        SendMessageA(window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(next), TRUE);
}

INT_PTR TForm1::Handle(UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        // Every button takes its caption from its action.
        for (int a = 0; a < console::ActionCount; ++a)
            SetWindowTextA(Button(static_cast<console::TAction>(a)), console::Actions[a].Caption);
        core.FormCreate();
        return TRUE;
    case WM_COMMAND:
        if (Clicked(wParam))
            for (int a = 0; a < console::ActionCount; ++a)
                if (LOWORD(wParam) == kActionButtons[a]) {
                    core.Execute(static_cast<console::TAction>(a));
                    alUpdate();
                    return TRUE;
                }
        return FALSE;
    case WM_CLOSE:
        // The program ends; a library still loaded stays until the process
        // ends.
        DestroyWindow(window);
        return TRUE;
    case WM_DESTROY:
        PostQuitMessage(0);
        return TRUE;
    default:
        return FALSE;
    }
}

void TForm1::ShowMessage(const std::string &text)
{
    alUpdate(); // the buttons behind the box as the action left them
    MessageBoxA(window, text.c_str(), MessageCaption, MB_OK | MB_ICONINFORMATION);
}

void TForm1::ShowError(const std::string &text)
{
    alUpdate();
    MessageBoxA(window, text.c_str(), MessageCaption, MB_OK | MB_ICONERROR);
}

bool TForm1::InputQuery(const std::string &caption, const std::string &prompt, std::string &value)
{
    TInputQuery query{caption, prompt, value};
    return DialogBoxParamA(Instance(), MAKEINTRESOURCEA(IDD_InputBox), window, InputBoxProc,
                           reinterpret_cast<LPARAM>(&query)) == IDOK;
}

void TForm1::SetAppIdCaption(const std::string &caption) { SetDlgItemTextA(window, IDC_Form1_lbAppId, caption.c_str()); }

void TForm1::SetActionEnabled(console::TAction action, bool enabled) { EnableWindow(Button(action), enabled); }

std::string TForm1::DecimalSeparator() const { return ::DecimalSeparator(); }

console::TAngleDialog &TForm1::Form2() { return ::Form2->Core(); }

console::TMotorConfigDialog &TForm1::Form3() { return ::Form3->Core(); }

console::TRotorParamsDialog &TForm1::frmRotorParams() { return ::frmRotorParams->Core(); }

// ---- the forms together --------------------------------------------------

TConsoleForms::TConsoleForms() : Angles(Main.Window()), Config(Main.Window()), RotorParams(Main.Window())
{
    Form1 = &Main;
    Form2 = &Angles;
    Form3 = &Config;
    frmRotorParams = &RotorParams;
    Main.alUpdate();
}

TConsoleForms::~TConsoleForms()
{
    Form1 = nullptr;
    Form2 = nullptr;
    Form3 = nullptr;
    frmRotorParams = nullptr;
}

int RunMessageLoop(TForm1 &main)
{
    MSG message{};
    for (;;) {
        if (!PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE))
            main.alUpdate();
        const BOOL got = GetMessageA(&message, nullptr, 0, 0);
        if (got <= 0)
            break;
        if (!main.Window() || !PreTranslate(main.Window(), message)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
    return static_cast<int>(message.wParam);
}
