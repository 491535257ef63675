// The Win32 console's forms in this process, made from their templates as
// the program makes them, against the stand-in library (fakes\fake_*.dll):
// the designs, every action's boxes and rules, the three dialogs' modes and
// rules on the real controls, the key filters and the user's decimal
// separator. Modal windows are driven by a thread timer inside their own
// modal loops.
#include "../../rotorpanel/fake_rotorlink.h"
#include "core/binding.h"
#include "core/console.h"
#include "modal_script.h"
#include "resource.h"
#include "win_forms.h"
#include "win_locale.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

using namespace console;
using Texts = std::vector<std::string>;

namespace {

std::string Sep() { return DecimalSeparator(); }
// "12.5" in the user's format.
std::string Local(std::string text)
{
    std::replace(text.begin(), text.end(), '.', Sep()[0]);
    return text;
}

// The test's own hold on a stand-in: its variables stay readable while the
// console loads and frees it.
class FakeLibrary {
public:
    explicit FakeLibrary(const char *name) : path(ProgramFolder() + "fakes\\" + name + ".dll")
    {
        handle = LoadLibraryA(path.c_str());
    }
    ~FakeLibrary()
    {
        if (handle)
            FreeLibrary(handle);
    }
    static std::string ProgramFolder()
    {
        char exe[MAX_PATH] = {};
        GetModuleFileNameA(nullptr, exe, MAX_PATH);
        std::string folder(exe);
        return folder.substr(0, folder.find_last_of('\\') + 1);
    }
    template <class T> T &Var(const char *name) const
    {
        return *reinterpret_cast<T *>(reinterpret_cast<void *>(GetProcAddress(handle, name)));
    }
    std::int32_t &Result(int slot) const { return Var<std::int32_t[F_COUNT]>("fake_result")[slot]; }
    std::int32_t &Calls(int slot) const { return Var<std::int32_t[F_COUNT]>("fake_calls")[slot]; }
    void Reset() const { reinterpret_cast<void (*)()>(reinterpret_cast<void *>(GetProcAddress(handle, "fake_reset")))(); }

    const std::string path;
    HMODULE handle = nullptr;
};

bool Enabled(HWND w) { return IsWindowEnabled(w) != FALSE; }
bool Visible(HWND w) { return IsWindowVisible(w) != FALSE; }

std::string ClassOf(HWND w)
{
    char name[64] = {};
    GetClassNameA(w, name, sizeof name);
    return name;
}

// The controls of a dialog that the Tab key visits, from the first.
std::vector<int> TabOrder(HWND dialog)
{
    std::vector<int> ids;
    HWND first = GetNextDlgTabItem(dialog, nullptr, FALSE);
    for (HWND w = first; w;) {
        ids.push_back(GetDlgCtrlID(w));
        w = GetNextDlgTabItem(dialog, w, FALSE);
        if (w == first)
            break;
    }
    return ids;
}

// The texts of the controls that lie inside a frame, in template order.
Texts Inside(HWND dialog, int frameId, const char *className)
{
    RECT frame{};
    GetWindowRect(GetDlgItem(dialog, frameId), &frame);
    Texts texts;
    for (HWND w = GetWindow(dialog, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) {
        RECT r{};
        GetWindowRect(w, &r);
        if (GetDlgCtrlID(w) != frameId && ClassOf(w) == className && r.left >= frame.left && r.right <= frame.right &&
            r.top >= frame.top && r.bottom <= frame.bottom)
            texts.push_back(TextOf(w));
    }
    return texts;
}

Texts ListItems(HWND list)
{
    Texts items;
    const auto count = SendMessageA(list, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        char text[64] = {};
        SendMessageA(list, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        items.push_back(text);
    }
    return items;
}

// As the keyboard: the key pressed and let go on the focused control, then
// every message handled as the window's own loop handles it, until none is
// left (an action's boxes come and go meanwhile).
void Key(HWND window, WPARAM vk)
{
    HWND focus = GetFocus();
    PostMessageA(focus, WM_KEYDOWN, vk, 1);
    PostMessageA(focus, WM_KEYUP, vk, static_cast<LPARAM>(0xC0000001u));
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
        if (!PreTranslate(window, message)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
}

// In the middle of the work area, to a pixel.
bool Centred(HWND window)
{
    RECT r{}, work{};
    GetWindowRect(window, &r);
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    return std::abs((r.left + r.right) - (work.left + work.right)) <= 1 &&
           std::abs((r.top + r.bottom) - (work.top + work.bottom)) <= 1;
}

// Types a character as the keyboard does: it reaches the edit as WM_CHAR.
void Type(HWND edit, const std::string &keys)
{
    for (char key : keys)
        SendMessageA(edit, WM_CHAR, static_cast<unsigned char>(key), 1);
}

template <class Block> std::vector<std::uint8_t> Bytes(const Block &b)
{
    const auto *p = reinterpret_cast<const std::uint8_t *>(&b);
    return std::vector<std::uint8_t>(p, p + sizeof b);
}

azel_rotor_config SampleRotor()
{
    return azel_rotor_config{-90.0f, 450.0f, 0.5f, 7.0f, 1, 1, 1, 1, 1, 2, 3, 11, 12, 13, 4, 5, 6, 21, 22, 23, 90, 9,
                             {0xA5, 0x5A}};
}

const Texts kInit{"acFreeLib", "acNewAppId", "acEthInit", "acCOMinit"};
const Texts kGet{"acGetAngle", "acGetAngles", "acGetConfig", "acGetRotorConfig"};
const Texts kSet{"acSetConfig", "acSetRotorConfig", "acSetAngle", "acSetAngles"};
Texts operator+(Texts a, const Texts &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
Texts Sorted(Texts t)
{
    std::sort(t.begin(), t.end());
    return t;
}

} // namespace

// The four forms made fresh for each test, no library, a zero identifier.
class Forms : public ::testing::Test {
protected:
    void SetUp() override
    {
        FreeLib();
        AppId = {0, 0};
        forms = std::make_unique<TConsoleForms>();
        fake.Reset();
    }
    void TearDown() override
    {
        EXPECT_TRUE(script.unhandled.empty()) << "left open: " << script.unhandled.front();
        EXPECT_TRUE(script.Idle()) << "a step found no window";
        forms.reset();
        FreeLib();
    }

    // As the user can: only an enabled button, the actions recomputed
    // before and after as the idle program does.
    void Press(TAction action)
    {
        Form1->alUpdate();
        HWND button = Form1->Button(action);
        ASSERT_TRUE(Enabled(button)) << Actions[action].Caption << " is not enabled";
        SendMessageA(button, BM_CLICK, 0, 0);
        Form1->alUpdate();
    }
    Texts EnabledActions()
    {
        Form1->alUpdate();
        Texts names;
        for (int a = 0; a < ActionCount; ++a)
            if (Enabled(Form1->Button(static_cast<TAction>(a))))
                names.push_back(Actions[a].Name);
        return Sorted(names);
    }
    std::string Label() { return TextOf(GetDlgItem(Form1->Window(), IDC_Form1_lbAppId)); }
    std::string LastMessage()
    {
        const Texts shown = script.Messages();
        return shown.empty() ? std::string("no message") : shown.back();
    }

    void Answer(const std::string &text)
    {
        script.When([text](HWND box) { AnswerInput(box, text); });
    }
    void LoadFake()
    {
        ASSERT_TRUE(LoadLib(fake.path));
        Press(acLoadLib);
        ASSERT_EQ(LastMessage(), "DLL loaded");
    }
    void OpenLink()
    {
        Answer("COM9");
        Press(acCOMinit);
        ASSERT_EQ(LastMessage(), "Success.");
    }
    void MakeId(std::uint32_t w1, std::uint32_t w2)
    {
        fake.Var<azel_app_id>("fake_new_id") = {w1, w2};
        Press(acNewAppId);
    }
    void LoggedOnWithId()
    {
        LoadFake();
        OpenLink();
        MakeId(1, 2);
        Press(acLogon);
        ASSERT_EQ(LastMessage(), "Ok");
        script.Clear();
    }

    FakeLibrary fake{"fake_full"};
    ModalScript script;
    std::unique_ptr<TConsoleForms> forms;
};

TEST_F(Forms, MainFormDesign)
{
    HWND main = Form1->Window();
    EXPECT_EQ(TextOf(main), "Form1");
    EXPECT_EQ(Label(), "App ID: none");
    const std::pair<int, const char *> buttons[] = {
        {IDC_Form1_btnLoad, "Load lib"},         {IDC_Form1_btnFree, "Free lib"},
        {IDC_Form1_btn_azel_new_app_id, "New app id"}, {IDC_Form1_btn_azel_eth_init, "ETH init"},
        {IDC_Form1_btn_azel_com_init, "COM init"}, {IDC_Form1_btn_angle, "Get angle"},
        {IDC_Form1_btn_angle1, "Get angles"},    {IDC_Form1_btn_angle2, "Get config"},
        {IDC_Form1_btn_angle3, "Get rotor cfg"}, {IDC_Form1_btn_angle4, "Logon"},
        {IDC_Form1_btn_angle5, "Logout"},        {IDC_Form1_btn_angle6, "Set angle"},
        {IDC_Form1_btn_angle7, "Set angles"},    {IDC_Form1_btn_angle8, "Set config"},
        {IDC_Form1_btn_angle9, "Set rotor cfg"}};
    std::vector<int> order;
    for (const auto &[id, caption] : buttons) {
        EXPECT_EQ(TextOf(GetDlgItem(main, id)), caption);
        order.push_back(id);
    }
    for (int a = 0; a < ActionCount; ++a)
        EXPECT_EQ(TextOf(Form1->Button(static_cast<TAction>(a))), Actions[a].Caption);
    EXPECT_EQ(EnabledActions(), Texts{"acLoadLib"});
    // Tab visits enabled controls only.
    for (int a = 0; a < ActionCount; ++a)
        EnableWindow(Form1->Button(static_cast<TAction>(a)), TRUE);
    EXPECT_EQ(TabOrder(main), order);
    // The client area of the design, in dialog units.
    RECT client{};
    GetClientRect(main, &client);
    RECT design{0, 0, 278, 140};
    MapDialogRect(main, &design);
    EXPECT_EQ(client.right, design.right);
    EXPECT_EQ(client.bottom, design.bottom);
    EXPECT_TRUE(Centred(main));
}

// The keyboard keeps working as buttons turn off: the focus moves on to the
// next enabled button, and the buttons behind a box are already those the
// action left.
TEST_F(Forms, FocusLeavesADisabledButton)
{
    HWND main = Form1->Window();
    ShowWindow(main, SW_SHOW);
    HWND load = Form1->Button(acLoadLib), unload = Form1->Button(acFreeLib);
    Texts behind;
    script.whileBoxShown = [&](const ShownBox &box) {
        behind.push_back(box.text + (Enabled(load) ? ", Load lib" : "") + (Enabled(unload) ? ", Free lib" : ""));
    };
    SendMessageA(main, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(load), TRUE);
    ASSERT_EQ(GetFocus(), load);
    ASSERT_TRUE(LoadLib(fake.path));
    Key(main, VK_SPACE);
    EXPECT_EQ(GetFocus(), unload);
    Key(main, VK_TAB);
    EXPECT_EQ(GetFocus(), Form1->Button(acNewAppId));
    SendMessageA(main, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(unload), TRUE);
    Key(main, VK_SPACE);
    EXPECT_EQ(GetFocus(), load);
    EXPECT_EQ(behind, Texts({"DLL loaded, Free lib", "DLL unloaded, Load lib"}));
    EXPECT_EQ(fake.Calls(F_FREE), 1);
    ShowWindow(main, SW_HIDE);
}

TEST_F(Forms, LifeCycle)
{
    LoadFake();
    EXPECT_EQ(EnabledActions(), Sorted(kInit));
    OpenLink();
    EXPECT_EQ(EnabledActions(), Sorted(kInit + kGet));
    MakeId(0, 0x12345678);
    EXPECT_EQ(Label(), "App ID: 00000000,12345678");
    EXPECT_EQ(EnabledActions(), Sorted(kInit + kGet));
    MakeId(5, 7);
    EXPECT_EQ(Label(), "App ID: 00000005,00000007");
    Press(acLogon);
    EXPECT_EQ(EnabledActions(), Sorted(kInit + kGet + kSet + Texts{"acLogon", "acLogout"}));
    fake.Result(F_ETH_INIT) = AZEL_HOST_UNREACHABLE;
    Answer("127.0.0.1");
    Press(acEthInit);
    EXPECT_EQ(EnabledActions(), Sorted(kInit + kSet));
    Press(acFreeLib);
    EXPECT_EQ(EnabledActions(), Texts{"acLoadLib"});
    EXPECT_EQ(script.Messages(), Texts({"DLL loaded", "Success.", "Ok", "Host not exists.", "DLL unloaded"}));
    EXPECT_EQ(fake.Calls(F_FREE), 1);
    // The caption of every box, plain or error.
    for (const ShownBox &box : script.boxes) {
        EXPECT_EQ(box.caption, "Rotorpanel");
        EXPECT_EQ(box.icon, ShownBox::Information) << box.text;
    }
}

// Every action against each result its table gives a text of its own, and
// one it does not: the exact texts and kinds of box.
TEST_F(Forms, BoxesByActionAndResult)
{
    auto pick = [](std::int32_t r, std::initializer_list<std::pair<std::int32_t, const char *>> special,
                   const char *other) {
        for (const auto &[code, text] : special)
            if (code == r)
                return Texts{text};
        return other ? Texts{other} : Texts{};
    };
    struct Row {
        TAction action;
        int slot;
        const char *answer;
        int dialog; // 0 none, else the Ok button of the dialog shown
        std::function<Texts(std::int32_t)> messages, errors;
        std::vector<std::int32_t> results;
    };
    const std::vector<std::int32_t> linkResults{AZEL_OK, AZEL_BAD_PARAM, AZEL_PORT_NOT_OPEN, AZEL_HOST_UNREACHABLE,
                                                AZEL_ERROR};
    const std::vector<std::int32_t> logResults{AZEL_OK, AZEL_BAD_PARAM, AZEL_DEVICE_IN_USE, AZEL_BUSY};
    const std::vector<std::int32_t> getResults{AZEL_OK, AZEL_BAD_PARAM, AZEL_RECV_FAILED};
    const std::vector<std::int32_t> setResults{AZEL_OK, AZEL_BAD_REPLY};
    auto none = [](std::int32_t) { return Texts{}; };
    auto get = [&](std::string ok) {
        return [&pick, ok](std::int32_t r) {
            return r == AZEL_OK ? (!ok.empty() ? Texts{ok} : Texts{})
                                : pick(r, {{AZEL_BAD_PARAM, "Bad parameters."}}, "Unexpected error");
        };
    };
    auto set = [&](const char *failed) { return [&pick, failed](std::int32_t r) { return pick(r, {{AZEL_OK, "Ok"}}, failed); }; };
    auto log = [&](std::int32_t r) { return pick(r, {{AZEL_OK, "Ok"}}, nullptr); };
    auto logErrors = [&](std::int32_t r) {
        return pick(r, {{AZEL_BAD_PARAM, "Bad parameters."}, {AZEL_DEVICE_IN_USE, "Device is used by another user."}},
                    nullptr);
    };
    const Row rows[] = {
        {acEthInit, F_ETH_INIT, "127.0.0.1", 0,
         [&](std::int32_t r) {
             return pick(r, {{AZEL_OK, "Success."}, {AZEL_BAD_PARAM, "Bad parameters."},
                             {AZEL_HOST_UNREACHABLE, "Host not exists."}}, "Unexpected error");
         }, none, linkResults},
        {acCOMinit, F_COM_INIT, "COM3", 0,
         [&](std::int32_t r) {
             return pick(r, {{AZEL_OK, "Success."}, {AZEL_BAD_PARAM, "Bad parameters."},
                             {AZEL_PORT_NOT_OPEN, "COM port not opened."}}, "Unexpected error");
         }, none, linkResults},
        {acLogon, F_LOGON, nullptr, 0, log, logErrors, logResults},
        {acLogout, F_LOGOUT, nullptr, 0, log, logErrors, logResults},
        {acGetAngle, F_GET_ANGLE, "0", 0, get(Local("ROTOR 0: 12.3")), none, getResults},
        {acGetAngles, F_GET_ANGLES, nullptr, 0, get(Local("ROTOR 0: 12.3") + ", " + Local("ROTOR 1: -45.7")), none,
         getResults},
        {acGetConfig, F_GET_CONFIG, nullptr, IDC_Form3_Button1, get(""), none, getResults},
        {acGetRotorConfig, F_GET_ROTOR_CONFIG, "0", IDC_RotorParams_Button1, get(""), none, getResults},
        {acSetAngle, F_SET_ANGLE, nullptr, IDC_Form2_Button1, set("error"), none, setResults},
        {acSetAngles, F_SET_ANGLES, nullptr, IDC_Form2_Button1, set("error"), none, setResults},
        {acSetConfig, F_SET_CONFIG, nullptr, IDC_Form3_Button1, set("Error!"), none, setResults},
        {acSetRotorConfig, F_SET_ROTOR_CONFIG, "0", IDC_RotorParams_Button1, set("Error."), none, setResults},
    };
    for (const Row &row : rows) {
        for (std::int32_t r : row.results) {
            SCOPED_TRACE(std::string(Actions[row.action].Caption) + " " + std::to_string(r));
            // Logged on over an open link, as each row starts; only what a
            // row before ended is made again.
            const TConsoleFlags flags = Form1->Core().Flags();
            if (!flags.LibLoaded) {
                fake.Reset();
                LoggedOnWithId();
            } else if (!flags.LinkOpen || !flags.LoggedOn) {
                fake.Result(F_COM_INIT) = AZEL_OK;
                fake.Result(F_LOGON) = AZEL_OK;
                OpenLink();
                Press(acLogon);
                script.Clear();
            }
            for (int slot = 0; slot < F_COUNT; ++slot)
                fake.Result(slot) = AZEL_OK;
            fake.Var<float[2]>("fake_angles")[0] = 12.34f;
            fake.Var<float[2]>("fake_angles")[1] = -45.66f;
            fake.Result(row.slot) = r;
            if (row.answer)
                Answer(row.answer);
            bool dialogShown = false;
            const bool getsFirst = row.slot == F_SET_CONFIG || row.slot == F_SET_ROTOR_CONFIG;
            if (row.dialog && (getsFirst || row.slot == F_SET_ANGLE || row.slot == F_SET_ANGLES || r == AZEL_OK))
                script.When([&, id = row.dialog](HWND dialog) {
                    dialogShown = true;
                    Click(dialog, id);
                });
            const int before = fake.Calls(row.slot);
            Press(row.action);
            EXPECT_EQ(fake.Calls(row.slot), before + 1);
            EXPECT_EQ(script.Messages(), row.messages(r));
            EXPECT_EQ(script.Errors(), row.errors(r));
            EXPECT_EQ(dialogShown, row.dialog != 0 && (r == AZEL_OK || row.slot >= F_SET_CONFIG));
            for (const ShownBox &box : script.boxes)
                EXPECT_EQ(box.caption, "Rotorpanel");
            script.Clear();
        }
    }
}

TEST_F(Forms, InputBoxes)
{
    LoadFake();
    struct Row {
        TAction action;
        const char *texts;
    };
    const Row rows[] = {{acEthInit, "Tets|Host|192.168.1.100"},
                        {acCOMinit, "Rotorpanel|COM port number|COM1"}};
    for (const Row &row : rows) {
        std::string seen;
        script.When([&](HWND box) {
            seen = InputBoxTexts(box);
            CancelInput(box);
        });
        Press(row.action);
        EXPECT_EQ(seen, row.texts);
    }
    EXPECT_EQ(fake.Calls(F_ETH_INIT) + fake.Calls(F_COM_INIT), 0); // cancelled: nothing called
    // OK passes the text as typed; the baud rate follows the name.
    for (const auto &[port, baud] : {std::pair{"COM2", 115200}, std::pair{"com1", 460800}, std::pair{"COM9", 460800}}) {
        Answer(port);
        Press(acCOMinit);
        EXPECT_STREQ(fake.Var<char[256]>("fake_text"), port);
        EXPECT_EQ(fake.Var<std::int32_t>("fake_number"), baud);
    }
    Answer("");
    Press(acEthInit);
    EXPECT_STREQ(fake.Var<char[256]>("fake_text"), "");
    EXPECT_EQ(fake.Var<std::int32_t>("fake_number"), 23);
    std::string seen;
    script.When([&](HWND box) {
        seen = InputBoxTexts(box);
        AnswerInput(box, "abc");
    });
    fake.Var<float[2]>("fake_angles")[0] = 7.25f;
    Press(acGetAngle);
    EXPECT_EQ(seen, "Rotorpanel|ROTOR number (from zero)|0");
    EXPECT_EQ(LastMessage(), Local("ROTOR abc: 7.2"));
    EXPECT_EQ(int(fake.Var<std::uint16_t>("fake_rotor")), 0);
}

TEST_F(Forms, ErrorBoxEndsTheAction)
{
    LoggedOnWithId();
    SetWindowTextA(Form2->View().Item(TAngleDialog::Edit1), "4..5");
    script.When([](HWND dialog) { Click(dialog, IDC_Form2_Button1); });
    Press(acSetAngle);
    ASSERT_EQ(script.boxes.size(), 1u);
    EXPECT_EQ(script.boxes[0].caption, "Rotorpanel");
    EXPECT_EQ(script.boxes[0].text, "\"4..5\" is not a valid number");
    EXPECT_EQ(script.boxes[0].icon, ShownBox::Error);
    EXPECT_EQ(fake.Calls(F_SET_ANGLE), 0);
    // Logon's refusals come in error boxes too.
    script.Clear();
    fake.Result(F_LOGON) = AZEL_DEVICE_IN_USE;
    Press(acLogon);
    ASSERT_EQ(script.boxes.size(), 1u);
    EXPECT_EQ(script.boxes[0].icon, ShownBox::Error);
    EXPECT_EQ(EnabledActions(), Sorted(kInit + kGet + Texts{"acLogon"}));
}

TEST_F(Forms, AngleDialogDesign)
{
    HWND dialog = Form2->Window();
    EXPECT_EQ(TextOf(dialog), "Form2");
    const std::pair<int, const char *> texts[] = {{IDC_Form2_Label1, "Rotor 1 angle:"}, {IDC_Form2_Edit1, "0"},
                                                  {IDC_Form2_Label2, "Rotor 2 angle:"}, {IDC_Form2_Edit2, "0"},
                                                  {IDC_Form2_Button1, "Ok"},         {IDC_Form2_Button2, "Cancel"},
                                                  {IDC_Form2_CheckBox1, "Calibration"}};
    for (const auto &[id, text] : texts)
        EXPECT_EQ(TextOf(GetDlgItem(dialog, id)), text) << id;
    EXPECT_FALSE(Form2->Core().CheckBox1Checked());
    EXPECT_EQ(TabOrder(dialog), std::vector<int>({IDC_Form2_Edit1, IDC_Form2_Edit2, IDC_Form2_Button1,
                                                    IDC_Form2_Button2, IDC_Form2_CheckBox1}));
    // A fixed dialog with a close box, and no default button.
    const LONG_PTR style = GetWindowLongPtrA(dialog, GWL_STYLE);
    EXPECT_FALSE(style & (WS_THICKFRAME | WS_MAXIMIZEBOX | WS_MINIMIZEBOX));
    EXPECT_TRUE(style & WS_SYSMENU);
    for (int id : {IDC_Form2_Button1, IDC_Form2_Button2})
        EXPECT_NE(GetWindowLongPtrA(GetDlgItem(dialog, id), GWL_STYLE) & BS_TYPEMASK, BS_DEFPUSHBUTTON);
    EXPECT_FALSE(Visible(dialog));
}

TEST_F(Forms, AngleDialogRowsAndResults)
{
    HWND edit2 = Form2->View().Item(TAngleDialog::Edit2);
    HWND label2 = Form2->View().Item(TAngleDialog::Label2);
    struct Row {
        int count;
        bool second;
        const char *how;
        bool result;
    };
    const Row rows[] = {{1, false, "Ok", true},      {2, true, "Ok", true},         {0, true, "Cancel", false},
                        {2, true, "frame", false},   {1, false, "escape", false}};
    for (const Row &row : rows) {
        bool second = !row.second, check = false, centred = false, shownModal = false;
        script.When([&](HWND dialog) {
            second = Visible(edit2) && Visible(label2);
            check = Visible(GetDlgItem(dialog, IDC_Form2_CheckBox1));
            shownModal = !Enabled(Form1->Window());
            centred = Centred(dialog);
            const std::string how = row.how;
            if (how == "Ok")
                Click(dialog, IDC_Form2_Button1);
            else if (how == "Cancel")
                Click(dialog, IDC_Form2_Button2);
            else if (how == "frame")
                SendMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
            else {
                // Escape and Enter do nothing, not even on a focused button:
                // the dialog is still open.
                PostMessageA(GetDlgItem(dialog, IDC_Form2_Edit1), WM_KEYDOWN, VK_ESCAPE, 0);
                PostMessageA(GetDlgItem(dialog, IDC_Form2_Edit1), WM_KEYDOWN, VK_RETURN, 0);
                SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, IDC_Form2_Button1)), TRUE);
                PostMessageA(GetDlgItem(dialog, IDC_Form2_Button1), WM_KEYDOWN, VK_RETURN, 0);
                PostMessageA(GetDlgItem(dialog, IDC_Form2_Button1), WM_KEYDOWN, VK_ESCAPE, 0);
                script.When([](HWND still) { SendMessageA(still, WM_CLOSE, 0, 0); });
            }
        });
        EXPECT_EQ(Form2->AskAngles(row.count), row.result) << row.how;
        EXPECT_EQ(second, row.second) << row.count;
        EXPECT_TRUE(check);
        EXPECT_TRUE(centred);
        EXPECT_TRUE(shownModal);
        EXPECT_FALSE(Visible(Form2->Window()));
        EXPECT_TRUE(Enabled(Form1->Window()));
    }
}

TEST_F(Forms, AngleKeyFilter)
{
    HWND edit = Form2->View().Item(TAngleDialog::Edit1);
    const std::string sep = Sep();
    const std::string other = sep == "." ? "," : ".";
    SetWindowTextA(edit, "");
    Type(edit, "12" + sep + "5");
    EXPECT_EQ(TextOf(edit), "12" + sep + "5");
    Type(edit, std::string("\b"));
    EXPECT_EQ(TextOf(edit), "12" + sep);
    for (const std::string &refused : {std::string("-"), std::string("+"), std::string("e"), std::string("aZx"),
                                       std::string(" "), other, std::string("/*#"), std::string("\t")}) {
        SetWindowTextA(edit, "7");
        SendMessageA(edit, EM_SETSEL, 1, 1);
        Type(edit, refused);
        EXPECT_EQ(TextOf(edit), "7") << refused;
    }
    // A character outside the ANSI range arrives as UTF-16.
    SetWindowTextA(edit, "7");
    SendMessageA(edit, EM_SETSEL, 1, 1);
    SendMessageW(edit, WM_CHAR, 0x0663, 1);
    EXPECT_EQ(TextOf(edit), "7");
    // The second edit filters too; pasting is not filtered.
    HWND edit2 = Form2->View().Item(TAngleDialog::Edit2);
    SetWindowTextA(edit2, "");
    Type(edit2, "-4x2");
    EXPECT_EQ(TextOf(edit2), "42");
}

TEST_F(Forms, AngleTextsKeptAndFocus)
{
    HWND edit1 = Form2->View().Item(TAngleDialog::Edit1);
    script.When([&](HWND dialog) {
        SetWindowTextA(edit1, Local("45.5").c_str());
        Click(dialog, IDC_Form2_CheckBox1);
        // The focus goes to the button that closes.
        SetFocus(GetDlgItem(dialog, IDC_Form2_Button1));
        Click(dialog, IDC_Form2_Button1);
    });
    ASSERT_TRUE(Form2->AskAngles(2));
    std::string shown;
    bool ticked = false, focused = false;
    DWORD start = 1, end = 0;
    script.When([&](HWND dialog) {
        shown = TextOf(edit1);
        ticked = Form2->Core().CheckBox1Checked();
        focused = GetFocus() == edit1;
        SendMessageA(edit1, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        Click(dialog, IDC_Form2_Button2);
    });
    EXPECT_FALSE(Form2->AskAngles(1));
    EXPECT_EQ(shown, Local("45.5"));
    EXPECT_TRUE(ticked);
    // Back on the first angle, all of it selected, so typing replaces it.
    EXPECT_TRUE(focused);
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, shown.size());
    EXPECT_FALSE(Visible(Form2->View().Item(TAngleDialog::Edit2)));
}

TEST_F(Forms, SetAnglesReadTheDialog)
{
    LoggedOnWithId();
    HWND dialogEdit1 = Form2->View().Item(TAngleDialog::Edit1);
    HWND dialogEdit2 = Form2->View().Item(TAngleDialog::Edit2);
    script.When([&](HWND dialog) {
        SetWindowTextA(dialogEdit1, Local("10.25").c_str());
        SetWindowTextA(dialogEdit2, "350");
        Click(dialog, IDC_Form2_Button1);
    });
    Press(acSetAngles);
    const auto sent = fake.Var<azel_angles_args>("fake_angles_sent");
    EXPECT_EQ(sent.angles[0], 10.25f);
    EXPECT_EQ(sent.angles[1], 350.0f);
    EXPECT_EQ(sent.rotor, 0);
    EXPECT_EQ(sent.calibration, 0);
    script.When([&](HWND dialog) {
        SetWindowTextA(dialogEdit1, Local("12.5").c_str());
        SetWindowTextA(dialogEdit2, "not read for one rotor");
        Click(dialog, IDC_Form2_CheckBox1);
        Click(dialog, IDC_Form2_Button1);
    });
    Press(acSetAngle);
    const auto one = fake.Var<azel_angle_args>("fake_angle_sent");
    EXPECT_EQ(one.angle, 12.5f);
    EXPECT_EQ(one.calibration, 1);
    EXPECT_EQ(script.Messages(), Texts({"Ok", "Ok"}));
    // The user's format in the message of "Get angles".
    fake.Var<float[2]>("fake_angles")[0] = 10.26f;
    fake.Var<float[2]>("fake_angles")[1] = -3.5f;
    Press(acGetAngles);
    EXPECT_EQ(LastMessage(), Local("ROTOR 0: 10.3") + ", " + Local("ROTOR 1: -3.5"));
}

class ConfigDialog : public Forms {
protected:
    using D = TMotorConfigDialog;
    HWND Dialog() { return Form3->Window(); }
    HWND Item(int id) { return GetDlgItem(Dialog(), id); }
    // The four connection frames, then PairRotors; each frame's list must
    // follow its frame.
    std::string Flags()
    {
        std::string flags;
        const std::pair<int, int> frames[] = {{IDC_Form3_gControl1, IDC_Form3_cbxControl1},
                                              {IDC_Form3_gProtocol1, IDC_Form3_cbxProtocol1},
                                              {IDC_Form3_gControl2, IDC_Form3_cbxControl2},
                                              {IDC_Form3_gProtocol2, IDC_Form3_cbxProtocol2}};
        for (const auto &[frame, list] : frames) {
            EXPECT_EQ(Enabled(Item(frame)), Enabled(Item(list))) << frame;
            flags += Enabled(Item(frame)) ? '1' : '0';
        }
        EXPECT_EQ(Enabled(Item(IDC_Form3_PairRotors)), Enabled(Item(IDC_Form3_PairRotorsItem1)));
        flags += Enabled(Item(IDC_Form3_PairRotors)) ? '1' : '0';
        return flags;
    }
    azel_config Stored()
    {
        azel_config c{};
        Form3->Core().StoreConfig(c);
        return c;
    }
    // As the user: pick the item (CB_SETCURSEL tells nobody), then the
    // notification the list sends for a choice.
    void ChooseTemplate(int index)
    {
        SendMessageA(Item(IDC_Form3_cbxTemplate), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
        SendMessageA(Dialog(), WM_COMMAND, MAKEWPARAM(IDC_Form3_cbxTemplate, CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(Item(IDC_Form3_cbxTemplate)));
    }
};

TEST_F(ConfigDialog, Design)
{
    EXPECT_EQ(TextOf(Dialog()), "Motor configuration");
    struct Row {
        int frame;
        const char *caption;
        Texts items;
    };
    const Row groups[] = {{IDC_Form3_UseShortWay, " Use short way ", {"OFF", "ON"}},
                          {IDC_Form3_UseElevationMap, " Use elevation map ", {"OFF", "ON"}},
                          {IDC_Form3_ConstElevationMap, " Const elevation map ", {"OFF", "ON"}},
                          {IDC_Form3_MouseControl, " Mouse control ", {"OFF", "ON"}},
                          {IDC_Form3_StartRotor, " Start rotor ", {"IMMEDIATELY", "SOFTLY"}},
                          {IDC_Form3_StopRotor, " Stop rotor ", {"IMMEDIATELY", "SOFTLY"}},
                          {IDC_Form3_ShowAzimuth, " Show azimuth ", {"NORMAL", "MATH"}},
                          {IDC_Form3_PairRotors, " Pair rotors ", {"OFF", "ON"}}};
    for (const Row &row : groups) {
        EXPECT_EQ(TextOf(Item(row.frame)), row.caption);
        EXPECT_EQ(Inside(Dialog(), row.frame, "Button"), row.items) << row.caption;
    }
    const Texts control{"NONE", "COM 0", "COM 1", "ETH", "USB"};
    const Texts protocol{"NONE", "VORNA P1", "VORNA P2", "VORNA TRION", "YAESU"};
    const Row lists[] = {{IDC_Form3_GroupBox1, " Template ", {"1:NC, 2:NC", "1:AZ, 2:NC", "1:NC, 2:EL", "1:AZ, 2:EL", "1:AZ, 2:AZ"}},
                         {IDC_Form3_gControl1, " Control 1 via ", control},
                         {IDC_Form3_gProtocol1, " Protocol 1 ", protocol},
                         {IDC_Form3_gControl2, " Control 2 via ", control},
                         {IDC_Form3_gProtocol2, " Protocol 2 ", protocol}};
    const int listIds[] = {IDC_Form3_cbxTemplate, IDC_Form3_cbxControl1, IDC_Form3_cbxProtocol1,
                           IDC_Form3_cbxControl2, IDC_Form3_cbxProtocol2};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(TextOf(Item(lists[i].frame)), lists[i].caption);
        EXPECT_EQ(ListItems(Item(listIds[i])), lists[i].items);
        EXPECT_EQ(SendMessageA(Item(listIds[i]), CB_GETCURSEL, 0, 0), 0);
    }
    EXPECT_EQ(TextOf(Item(IDC_Form3_Button1)), "Ok");
    EXPECT_EQ(TextOf(Item(IDC_Form3_Button2)), "Cancel");
    EXPECT_EQ(Bytes(Stored()), std::vector<std::uint8_t>(13, 0));
    const std::vector<int> order{IDC_Form3_cbxTemplate,       IDC_Form3_UseShortWayItem0,   IDC_Form3_MouseControlItem0,
                                 IDC_Form3_UseElevationMapItem0, IDC_Form3_ConstElevationMapItem0,
                                 IDC_Form3_StartRotorItem0,   IDC_Form3_StopRotorItem0,     IDC_Form3_ShowAzimuthItem0,
                                 IDC_Form3_PairRotorsItem0,   IDC_Form3_cbxControl1,        IDC_Form3_cbxProtocol1,
                                 IDC_Form3_cbxControl2,       IDC_Form3_cbxProtocol2,       IDC_Form3_Button1,
                                 IDC_Form3_Button2};
    EXPECT_EQ(TabOrder(Dialog()), order);
}

TEST_F(ConfigDialog, TemplateRuleOnTheControls)
{
    struct Row {
        int templ, pair;
        const char *flags;
        std::vector<std::uint8_t> stored;
    };
    const Row rows[] = {{0, 1, "00000", {0, 0, 0, 0, 0}}, {1, 1, "11000", {3, 4, 0, 0, 0}},
                        {3, 0, "11000", {3, 4, 0, 0, 0}}, {4, 1, "11001", {3, 4, 2, 1, 1}},
                        {4, 0, "11111", {3, 4, 2, 1, 0}}};
    for (const Row &row : rows) {
        Form3->Core().LoadConfig(azel_config{static_cast<std::uint8_t>(row.templ), 1, 1, 1, 1, 1, 1, 1, 3, 4, 2, 1,
                                             static_cast<std::uint8_t>(row.pair)});
        std::string seen;
        script.When([&](HWND dialog) {
            seen = Flags();
            Click(dialog, IDC_Form3_Button1);
        });
        EXPECT_TRUE(Form3->Core().ShowConfig(true));
        EXPECT_EQ(seen, row.flags) << row.templ;
        const auto bytes = Bytes(Stored());
        EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 8, bytes.end()), row.stored) << row.templ;
    }
}

TEST_F(ConfigDialog, ChoosingAndPairing)
{
    Form3->Core().LoadConfig(azel_config{4, 0, 0, 0, 0, 0, 0, 0, 1, 1, 3, 2, 1});
    script.When([&](HWND dialog) {
        EXPECT_EQ(Flags(), "11001");
        Click(dialog, IDC_Form3_PairRotorsItem0);
        EXPECT_EQ(Flags(), "11111");
        EXPECT_EQ(TextOf(Item(IDC_Form3_cbxControl2)), "ETH"); // kept while paired
        ChooseTemplate(2);
        EXPECT_EQ(Flags(), "11000");
        EXPECT_EQ(TextOf(Item(IDC_Form3_cbxControl2)), "NONE");
        ChooseTemplate(4);
        EXPECT_EQ(Flags(), "11111");
        // Any option group runs the second-channel rule.
        Click(dialog, IDC_Form3_PairRotorsItem1);
        EXPECT_EQ(Flags(), "11001");
        EXPECT_EQ(SendMessageA(Item(IDC_Form3_PairRotorsItem1), BM_GETCHECK, 0, 0), BST_CHECKED);
        ChooseTemplate(3);
        Click(dialog, IDC_Form3_UseShortWayItem1);
        EXPECT_EQ(Flags(), "11000");
        Click(dialog, IDC_Form3_Button1);
    });
    EXPECT_TRUE(Form3->Core().ShowConfig(true));
    const azel_config out = Stored();
    EXPECT_EQ(out.template_, 3);
    EXPECT_EQ(out.use_short_way, 1);
    EXPECT_EQ(out.pair_rotors, 0);
}

// The template rule runs on a choice only: moving through an open list
// chooses nothing, Enter chooses and closes it, Escape leaves it as it was,
// and an arrow key on the closed list chooses at once. After each, Control 2
// is set to ETH where it can be, and what "Ok" stores keeps the rule of the
// template it stores.
TEST_F(ConfigDialog, TemplateListActsOnTheFinalChoice)
{
    struct Row {
        std::vector<WPARAM> keys;
        const char *open;  // flags while the list is still open, or null
        int shown;         // the template the closed list shows
        const char *flags; // and the flags after it closed
    };
    const Row rows[] = {
        {{VK_F4, VK_DOWN, VK_ESCAPE}, "11000", 3, "11000"},
        {{VK_F4, VK_DOWN, VK_RETURN}, "11000", 4, "11111"},
        {{VK_F4, VK_UP, VK_UP, VK_RETURN}, "11000", 1, "11000"},
        {{VK_DOWN}, nullptr, 4, "11111"},
        {{VK_UP}, nullptr, 2, "11000"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.shown);
        Form3->Core().LoadConfig(azel_config{3, 0, 0, 0, 0, 0, 0, 0, 1, 1, 3, 2, 1});
        HWND templates = Item(IDC_Form3_cbxTemplate);
        std::string open, flags;
        int shown = -1;
        bool dropped = true, stillShown = false;
        script.When([&](HWND) {
            SendMessageA(Dialog(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(templates), TRUE);
            for (std::size_t i = 0; i < row.keys.size(); ++i) {
                Key(Dialog(), row.keys[i]);
                if (i + 2 == row.keys.size() && row.open) {
                    EXPECT_TRUE(SendMessageA(templates, CB_GETDROPPEDSTATE, 0, 0));
                    open = Flags();
                }
            }
            dropped = SendMessageA(templates, CB_GETDROPPEDSTATE, 0, 0) != FALSE;
            stillShown = Visible(Dialog());
            shown = static_cast<int>(SendMessageA(templates, CB_GETCURSEL, 0, 0));
            flags = Flags();
            HWND control2 = Item(IDC_Form3_cbxControl2);
            if (Enabled(control2)) {
                SendMessageA(Dialog(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control2), TRUE);
                for (int i = 0; i < 3; ++i)
                    Key(Dialog(), VK_DOWN);
            }
            Click(Dialog(), IDC_Form3_Button1);
        });
        EXPECT_TRUE(Form3->Core().ShowConfig(true));
        if (row.open) {
            EXPECT_EQ(open, row.open);
        }
        EXPECT_FALSE(dropped);
        EXPECT_TRUE(stillShown); // Enter closed the list only
        EXPECT_EQ(shown, row.shown);
        EXPECT_EQ(flags, row.flags);
        const azel_config out = Stored();
        EXPECT_EQ(out.template_, row.shown);
        EXPECT_EQ(out.control2, row.shown == 4 ? 3 : 0);
    }
}

// A disabled frame's caption is drawn grey, as the controls inside it are;
// an enabled one's in the text colour.
TEST_F(ConfigDialog, DisabledFramesLookDisabled)
{
    // Pixels of the caption's colour in the frame's top line, where only
    // the caption and the frame's line are drawn.
    auto textPixels = [](HWND frame) {
        RECT r{};
        GetClientRect(frame, &r);
        const int width = r.right, height = 12;
        BITMAPINFO info{};
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void *bits = nullptr;
        HDC screen = GetDC(nullptr);
        HDC dc = CreateCompatibleDC(screen);
        HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        HGDIOBJ old = SelectObject(dc, bitmap);
        RECT all{0, 0, width, height};
        FillRect(dc, &all, GetSysColorBrush(COLOR_3DFACE));
        SendMessageA(frame, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
        GdiFlush();
        const COLORREF text = GetSysColor(COLOR_WINDOWTEXT);
        const std::uint32_t wanted = GetRValue(text) << 16 | GetGValue(text) << 8 | GetBValue(text);
        int count = 0;
        for (int i = 0; i < width * height; ++i)
            count += (static_cast<const std::uint32_t *>(bits)[i] & 0xFFFFFF) == wanted;
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
        ReleaseDC(nullptr, screen);
        return count;
    };
    Form3->Core().LoadConfig(azel_config{3, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0});
    std::map<int, int> pixels;
    script.When([&](HWND dialog) {
        for (int frame : {IDC_Form3_gControl1, IDC_Form3_gControl2, IDC_Form3_PairRotors})
            pixels[frame] = textPixels(GetDlgItem(dialog, frame));
        Click(dialog, IDC_Form3_Button2);
    });
    Form3->Core().ShowConfig(true);
    EXPECT_GT(pixels[IDC_Form3_gControl1], 0);
    EXPECT_EQ(pixels[IDC_Form3_gControl2], 0);
    EXPECT_EQ(pixels[IDC_Form3_PairRotors], 0);
}

TEST_F(ConfigDialog, ViewingShowsOnlyOk)
{
    const azel_config block{1, 1, 0, 1, 0, 1, 0, 1, 2, 2, 3, 4, 1};
    Form3->Core().LoadConfig(block);
    std::vector<int> usable;
    script.When([&](HWND dialog) {
        for (HWND w = GetWindow(dialog, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT))
            if (Visible(w) && Enabled(w) && (GetWindowLongPtrA(w, GWL_STYLE) & WS_TABSTOP))
                usable.push_back(GetDlgCtrlID(w));
        Click(dialog, IDC_Form3_Button1);
    });
    EXPECT_FALSE(Form3->Core().ShowConfig(false));
    EXPECT_EQ(usable, std::vector<int>{IDC_Form3_Button1});
    EXPECT_EQ(Bytes(Stored()), Bytes(block)); // no rule ran
    // An edit afterwards enables everything again, then the rule.
    bool cancel = false, groups = false;
    script.When([&](HWND dialog) {
        cancel = Visible(Item(IDC_Form3_Button2)) && Enabled(Item(IDC_Form3_Button2));
        groups = Enabled(Item(IDC_Form3_cbxTemplate)) && Enabled(Item(IDC_Form3_ShowAzimuthItem1));
        Click(dialog, IDC_Form3_Button2);
    });
    EXPECT_FALSE(Form3->Core().ShowConfig(true));
    EXPECT_TRUE(cancel);
    EXPECT_TRUE(groups);
}

TEST_F(ConfigDialog, GetConfigViewsAndSetConfigSends)
{
    LoggedOnWithId();
    fake.Var<azel_config>("fake_config") = azel_config{4, 0, 1, 0, 1, 0, 1, 0, 3, 2, 1, 4, 0};
    script.When([&](HWND dialog) {
        Click(dialog, IDC_Form3_UseShortWayItem1);
        Click(dialog, IDC_Form3_Button1);
    });
    Press(acSetConfig);
    const azel_config sent = fake.Var<azel_config>("fake_config_sent");
    EXPECT_EQ(Bytes(sent), Bytes(azel_config{4, 1, 1, 0, 1, 0, 1, 0, 3, 2, 1, 4, 0}));
    fake.Var<azel_config>("fake_config").use_short_way = 2; // no item
    Press(acGetConfig);
    EXPECT_EQ(script.Errors(), Texts{"List index (2) out of bounds"});
    EXPECT_EQ(script.Messages(), Texts{"Ok"});
}

class RotorDialog : public Forms {
protected:
    using D = TRotorParamsDialog;
    HWND Dialog() { return frmRotorParams->Window(); }
    HWND Item(int id) { return GetDlgItem(Dialog(), id); }
    HWND Spin(D::Control c) { return frmRotorParams->View().Item(c); }
    azel_rotor_config Stored(azel_rotor_config into = {})
    {
        frmRotorParams->Core().StoreRotorConfig(into);
        return into;
    }
};

TEST_F(RotorDialog, Design)
{
    EXPECT_EQ(TextOf(Dialog()), "Rotor params");
    const std::pair<int, const char *> frames[] = {
        {IDC_RotorParams_gState, " State (readonly) "}, {IDC_RotorParams_gType, " Type (readonly) "},
        {IDC_RotorParams_gKing, " Kind (readonly) "},   {IDC_RotorParams_gInput, " Input "},
        {IDC_RotorParams_gAngles, " Angle boundaries "}, {IDC_RotorParams_gStartRamp, " Start ramp function "},
        {IDC_RotorParams_gStopRamp, " Stop ramp function "}, {IDC_RotorParams_gOther, " Other "}};
    for (const auto &[id, caption] : frames)
        EXPECT_EQ(TextOf(Item(id)), caption);
    EXPECT_EQ(Inside(Dialog(), IDC_RotorParams_gState, "Button"), Texts({"OFF", "ON"}));
    EXPECT_EQ(Inside(Dialog(), IDC_RotorParams_gType, "Button"), Texts({"DIGITAL", "ANALOG"}));
    EXPECT_EQ(Inside(Dialog(), IDC_RotorParams_gKing, "Button"), Texts({"AZIMUTH", "ELEVATION"}));
    EXPECT_EQ(Inside(Dialog(), IDC_RotorParams_gInput, "Button"), Texts({"MECHANIC", "ELECTRONIC"}));
    EXPECT_EQ(Inside(Dialog(), IDC_RotorParams_gAngles, "Static"), Texts({"Min angle:", "degree", "Max angle:", "degree"}));
    EXPECT_EQ(Inside(Dialog(), IDC_RotorParams_gStartRamp, "Static"),
              Texts({"Time 1:", "s,   2:", "s,   3:", "s", "Power 1:", "%, 2:", "%, 3:", "%", "Max power:", "%"}));
    EXPECT_EQ(Inside(Dialog(), IDC_RotorParams_gStopRamp, "Static"),
              Texts({"Time 1:", "s,   2:", "s,   3:", "s", "Power 1:", "%, 2:", "%, 3:", "%", "Stop at:",
                     "degree\n(overtaking before stop angle)"}));
    EXPECT_EQ(Inside(Dialog(), IDC_RotorParams_gOther, "Static"), Texts({"Pulses timeout:", "s", "Gear:", "degree/pulse"}));
    EXPECT_EQ(TextOf(Item(IDC_RotorParams_Button1)), "Ok");
    EXPECT_EQ(TextOf(Item(IDC_RotorParams_Button2)), "Cancel");
    EXPECT_EQ(TextOf(Item(IDC_RotorParams_Button3)), "Default");
    // Each whole-number spin edit: an up-down buddied to the edit, its range
    // and starting value; the gear with six decimals.
    struct Range {
        D::Control c;
        int lo, hi;
        const char *text;
    };
    const Range ranges[] = {{D::MinAngle, -180, 540, "-180"}, {D::MaxAngle, -180, 540, "540"},
                            {D::StartTime1, 0, 30, "0"},      {D::StartPower2, 0, 100, "0"},
                            {D::MaxPower, 0, 100, "100"},     {D::StopTime3, 0, 30, "0"},
                            {D::StopAt, 0, 30, "0"},          {D::PulsesTimeout, 1, 10, "1"}};
    for (const Range &r : ranges) {
        HWND edit = Spin(r.c);
        HWND updown = GetWindow(edit, GW_HWNDNEXT);
        EXPECT_EQ(ClassOf(updown), "msctls_updown32");
        EXPECT_EQ(reinterpret_cast<HWND>(SendMessageA(updown, UDM_GETBUDDY, 0, 0)), edit);
        int lo = 0, hi = 0;
        SendMessageA(updown, UDM_GETRANGE32, reinterpret_cast<WPARAM>(&lo), reinterpret_cast<LPARAM>(&hi));
        EXPECT_EQ(lo, r.lo);
        EXPECT_EQ(hi, r.hi);
        EXPECT_EQ(TextOf(edit), r.text);
    }
    EXPECT_EQ(TextOf(Spin(D::Gear)), Local("0.000001"));
}

TEST_F(RotorDialog, LoadShowsHeldValuesAndStoresThem)
{
    azel_rotor_config in = SampleRotor();
    in.min_angle = 12.5f;
    in.max_angle = 600.0f;
    in.gear = 0.09375f;
    in.start_time1 = 45;
    in.start_power2 = 200;
    in.pulses_timeout = 0;
    frmRotorParams->Core().LoadRotorConfig(in);
    EXPECT_EQ(TextOf(Spin(D::MinAngle)), "12");
    EXPECT_EQ(TextOf(Spin(D::MaxAngle)), "540");
    EXPECT_EQ(TextOf(Spin(D::Gear)), Local("0.093750"));
    EXPECT_EQ(TextOf(Spin(D::StartTime1)), "30");
    EXPECT_EQ(TextOf(Spin(D::StartPower2)), "100");
    EXPECT_EQ(TextOf(Spin(D::PulsesTimeout)), "1");
    azel_rotor_config expected = in;
    expected.min_angle = 12.0f;
    expected.max_angle = 540.0f;
    expected.start_time1 = 30;
    expected.start_power2 = 100;
    expected.pulses_timeout = 1;
    EXPECT_EQ(Bytes(Stored(in)), Bytes(expected));
    // What the user types is held within the range; text that is no number
    // leaves the value as it was.
    SetWindowTextA(Spin(D::MaxPower), "150");
    SetWindowTextA(Spin(D::StopAt), "abc");
    SetWindowTextA(Spin(D::Gear), Local("2.5").c_str());
    const azel_rotor_config typed = Stored(in);
    EXPECT_EQ(typed.max_power, 100);
    EXPECT_EQ(typed.stop_at, 7.0f);
    EXPECT_EQ(typed.gear, 2.5f);
}

TEST_F(RotorDialog, SpinEditsStepAndFilter)
{
    frmRotorParams->Core().LoadRotorConfig(SampleRotor());
    // The arrow keys reach the up-down through its own subclass of the
    // edit, beside the key filter.
    HWND power = Spin(D::MaxPower);
    SendMessageA(power, WM_KEYDOWN, VK_UP, 0);
    EXPECT_EQ(TextOf(power), "91");
    SetWindowTextA(power, "100");
    SendMessageA(power, WM_KEYDOWN, VK_UP, 0);
    EXPECT_EQ(TextOf(power), "100");
    HWND gear = Spin(D::Gear);
    SendMessageA(gear, WM_KEYDOWN, VK_UP, 0);
    EXPECT_EQ(TextOf(gear), Local("0.500001"));
    SendMessageA(gear, WM_KEYDOWN, VK_DOWN, 0);
    SendMessageA(gear, WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_EQ(TextOf(gear), Local("0.499999"));
    // Digits pass; a minus sign only where the range is below zero; the
    // separator only in the gear.
    const std::string other = Sep() == "." ? "," : ".";
    SetWindowTextA(power, "");
    Type(power, "-5a" + Sep() + "0");
    EXPECT_EQ(TextOf(power), "50");
    HWND angle = Spin(D::MinAngle);
    SetWindowTextA(angle, "");
    Type(angle, "-45");
    EXPECT_EQ(TextOf(angle), "-45");
    SetWindowTextA(gear, "");
    Type(gear, std::string("1").append(other).append(Sep()).append("5e"));
    EXPECT_EQ(TextOf(gear), Local("1.5"));
}

TEST_F(RotorDialog, ModesAndDefaults)
{
    const int frames[] = {IDC_RotorParams_gInput, IDC_RotorParams_gAngles, IDC_RotorParams_gStartRamp,
                          IDC_RotorParams_gStopRamp, IDC_RotorParams_gOther};
    azel_rotor_config in = SampleRotor();
    in.kind = 1;
    in.input = 0;
    frmRotorParams->Core().LoadRotorConfig(in);
    bool viewing = false;
    script.When([&](HWND dialog) {
        viewing = !Visible(Item(IDC_RotorParams_Button2)) && !Visible(Item(IDC_RotorParams_Button3)) &&
                  Visible(Item(IDC_RotorParams_Button1)) && Enabled(Item(IDC_RotorParams_Button1));
        for (int frame : frames)
            viewing = viewing && !Enabled(Item(frame));
        viewing = viewing && !Enabled(Spin(D::MinAngle)) && !Enabled(Spin(D::Gear)) &&
                  !Enabled(Item(IDC_RotorParams_gInputItem1)) && !Enabled(Item(IDC_RotorParams_lbGearUnit));
        Click(dialog, IDC_RotorParams_Button1);
    });
    EXPECT_FALSE(frmRotorParams->Core().ShowRotorConfig(true));
    EXPECT_TRUE(viewing);
    bool editing = false;
    script.When([&](HWND dialog) {
        editing = Visible(Item(IDC_RotorParams_Button2)) && Visible(Item(IDC_RotorParams_Button3));
        for (int frame : frames)
            editing = editing && Enabled(Item(frame));
        editing = editing && Enabled(Spin(D::StopPower3)) && !Enabled(Item(IDC_RotorParams_gKingItem0)) &&
                  !Enabled(Item(IDC_RotorParams_gState));
        Click(dialog, IDC_RotorParams_Button3);
        EXPECT_TRUE(Visible(dialog)); // "Default" leaves it open
        Click(dialog, IDC_RotorParams_Button1);
    });
    EXPECT_TRUE(frmRotorParams->Core().ShowRotorConfig(false));
    EXPECT_TRUE(editing);
    const azel_rotor_config out = Stored(in);
    EXPECT_EQ(out.min_angle, -15.0f); // an elevation rotor's defaults
    EXPECT_EQ(out.max_angle, 195.0f);
    EXPECT_EQ(out.gear, 0.09375f);
    EXPECT_EQ(out.type, 0);
    EXPECT_EQ(out.input, 1);
    EXPECT_EQ(out.state, 1);
    EXPECT_EQ(out.pulses_timeout, 4);
    EXPECT_EQ(out.stop_at, 5.0f);
    EXPECT_EQ(out.start_power1 + out.stop_time3, 0);
    EXPECT_EQ(TextOf(Spin(D::Gear)), Local("0.093750"));
    script.When([](HWND dialog) { SendMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0); });
    EXPECT_FALSE(frmRotorParams->Core().ShowRotorConfig(false));
}

TEST_F(RotorDialog, GetAndSetRotorConfig)
{
    LoggedOnWithId();
    const azel_rotor_config block = SampleRotor();
    fake.Var<azel_rotor_config>("fake_rotor_config") = block;
    Answer("1");
    std::string caption;
    script.When([&](HWND dialog) {
        caption = TextOf(dialog);
        Click(dialog, IDC_RotorParams_Button1);
    });
    Press(acGetRotorConfig);
    EXPECT_EQ(caption, "CONFGI OF MOTOR 1");
    Answer("1");
    script.When([&](HWND dialog) {
        caption = TextOf(dialog);
        SetWindowTextA(Spin(D::MaxPower), "77");
        Click(dialog, IDC_RotorParams_Button1);
    });
    Press(acSetRotorConfig);
    EXPECT_EQ(caption, "CONFGI OF MOTOR 1");
    azel_rotor_config expected = block;
    expected.max_power = 77;
    EXPECT_EQ(Bytes(fake.Var<azel_rotor_config>("fake_rotor_config_sent")), Bytes(expected));
    EXPECT_EQ(script.Messages(), Texts{"Ok"});
}

// The locale this run was started in: ROTORPANEL_TEST_DECIMAL names the
// separator it must give.
TEST(Locale, DecimalSeparatorOfTheUser)
{
    const char *expected = std::getenv("ROTORPANEL_TEST_DECIMAL");
    if (!expected)
        GTEST_SKIP() << "ROTORPANEL_TEST_DECIMAL not set";
    EXPECT_EQ(DecimalSeparator(), expected);
    EXPECT_EQ(DecimalSeparatorChar(), static_cast<char32_t>(static_cast<unsigned char>(expected[0])));
}

int main(int argc, char **argv)
{
    // A desktop of this process's own: test programs that run at once would
    // otherwise take the active window from each other.
    const std::string desktop = "rotorpanel-tests-" + std::to_string(GetCurrentProcessId());
    HDESK own = CreateDesktopA(desktop.c_str(), nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    if (!own || !SetThreadDesktop(own)) {
        std::fprintf(stderr, "cannot make a desktop of our own (error %lu)\n", GetLastError());
        return 1;
    }
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_UPDOWN_CLASS};
    InitCommonControlsEx(&controls);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
