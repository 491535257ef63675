// The console core's main form against the stand-in library, with a fake
// window: enable rules, every action's records and messages, the binding,
// and the error report.
#include "../fake_rotorlink.h"
#include "core/console.h"
#include "fake_views.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

using namespace console;
using Names = std::vector<std::string>;

namespace {

// The test's own hold on the stand-in: its variables stay readable while
// the console loads and frees it.
class FakeLibrary {
public:
    explicit FakeLibrary(const char *name) : path(std::string(FAKE_DIR "/") + name + ".so")
    {
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    ~FakeLibrary()
    {
        if (handle)
            dlclose(handle);
    }
    template <class T> T &Var(const char *name) const { return *static_cast<T *>(dlsym(handle, name)); }
    std::int32_t &Result(int slot) const { return Var<std::int32_t[F_COUNT]>("fake_result")[slot]; }
    std::int32_t &Calls(int slot) const { return Var<std::int32_t[F_COUNT]>("fake_calls")[slot]; }
    void Reset() const { reinterpret_cast<void (*)()>(dlsym(handle, "fake_reset"))(); }

    const std::string path;
    void *handle = nullptr;
};

bool Mapped(const std::string &path)
{
    void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h)
        dlclose(h);
    return h != nullptr;
}

Names NamesOf(const TEnabledActions &on)
{
    Names names;
    for (int a = 0; a < ActionCount; ++a)
        if (on[a])
            names.push_back(Actions[a].Name);
    std::sort(names.begin(), names.end());
    return names;
}

Names Sorted(Names names)
{
    std::sort(names.begin(), names.end());
    return names;
}

const Names kInit{"acFreeLib", "acNewAppId", "acEthInit", "acCOMinit"};
const Names kGet{"acGetAngle", "acGetAngles", "acGetConfig", "acGetRotorConfig"};
const Names kSet{"acSetConfig", "acSetRotorConfig", "acSetAngle", "acSetAngles"};
Names operator+(Names a, const Names &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST(ConsoleRules, EnabledActionsFollowFlagsAndIdentifier)
{
    struct Row {
        const char *name;
        TConsoleFlags flags;
        azel_app_id id;
        Names enabled;
    };
    const Row rows[] = {
        {"at start", {false, false, false}, {0, 0}, {"acLoadLib"}},
        {"loaded", {true, false, false}, {0, 0}, kInit},
        {"loaded, identifier", {true, false, false}, {1, 2}, kInit},
        {"link, no identifier", {true, true, false}, {0, 0}, kInit + kGet},
        {"link, first word zero", {true, true, false}, {0, 2}, kInit + kGet},
        {"link, second word zero", {true, true, false}, {1, 0}, kInit + kGet},
        {"link and identifier", {true, true, false}, {1, 2}, kInit + kGet + Names{"acLogon"}},
        {"logged on", {true, true, true}, {1, 2}, kInit + kGet + kSet + Names{"acLogon", "acLogout"}},
        // A failed open leaves the logon: the set actions stay, logout goes.
        {"logged on, link lost", {true, false, true}, {1, 2}, kInit + kSet},
        {"logged on, identifier zeroed", {true, true, true}, {0, 2}, kInit + kGet + kSet},
        {"logged on, nothing loaded", {false, false, true}, {1, 2}, Names{"acLoadLib"} + kSet},
    };
    for (const Row &row : rows)
        EXPECT_EQ(NamesOf(EnabledActions(row.flags, row.id)), Sorted(row.enabled)) << row.name;
}

TEST(ConsoleRules, AppIdToText)
{
    const std::pair<azel_app_id, const char *> rows[] = {
        {{0, 0}, "none"},
        {{255, 4096}, "000000FF,00001000"},
        {{0, 0x12345678}, "00000000,12345678"},
        {{0xABCDEF, 0}, "00ABCDEF,00000000"},
        {{0xFFFFFFFF, 1}, "FFFFFFFF,00000001"},
    };
    for (const auto &[id, text] : rows)
        EXPECT_EQ(AppIdToText(id), text);
}

TEST(ConsoleBinding, DefaultFileIsBesideTheProgram)
{
    char exe[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    std::string dir(exe);
    dir.erase(dir.rfind('/') + 1);
    char before[4096];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    ASSERT_EQ(chdir("/"), 0);
    const std::string name = DefaultLibFileName();
    ASSERT_EQ(chdir(before), 0);
    EXPECT_EQ(name, dir + "rotorlink.so");
}

TEST(ConsoleBinding, AllOrNothing)
{
    auto slotsSet = [] {
        int set = 0;
#define COUNT_SLOT(name) set += Entry.name != nullptr;
        ROTORPANEL_BOUND_EXPORTS(COUNT_SLOT)
#undef COUNT_SLOT
        return set;
    };
    EXPECT_FALSE(LoadLib(FAKE_DIR "/no-such-library.so"));
    EXPECT_EQ(LibHandle, nullptr);
    EXPECT_EQ(slotsSet(), 0);
    for (const auto &[name, freeCalls] : {std::pair{"fake_without_stop_rotor", 1}, std::pair{"fake_link_only", 0}}) {
        FakeLibrary fake(name);
        fake.Reset();
        EXPECT_FALSE(LoadLib(fake.path)) << name;
        EXPECT_EQ(LibHandle, nullptr);
        EXPECT_EQ(slotsSet(), 0);
        EXPECT_EQ(fake.Calls(F_FREE), freeCalls) << name;
        EXPECT_EQ(fake.Calls(F_NEW_APP_ID), 0);
    }
    FakeLibrary full("fake_full");
    full.Reset();
    ASSERT_TRUE(LoadLib(full.path));
    EXPECT_EQ(slotsSet(), 16);
    EXPECT_EQ(reinterpret_cast<void *>(Entry.azel_stop_rotor), dlsym(full.handle, "azel_stop_rotor"));
    // Loaded: a second load keeps what is there.
    void *handle = LibHandle;
    EXPECT_TRUE(LoadLib(FAKE_DIR "/fake_without_last.so"));
    EXPECT_EQ(LibHandle, handle);
    EXPECT_FALSE(Mapped(FAKE_DIR "/fake_without_last.so"));
    EXPECT_TRUE(FreeLib());
    EXPECT_EQ(full.Calls(F_FREE), 1);
    EXPECT_EQ(slotsSet(), 0);
    EXPECT_TRUE(FreeLib());
    EXPECT_EQ(full.Calls(F_FREE), 1);
}

// The main form with the stand-in loaded, pressed as the user can.
class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FreeLib();
        AppId = {0, 0};
        fake.Reset();
        form.FormCreate();
        form.alUpdate();
    }
    void TearDown() override { FreeLib(); }

    // Only an enabled action runs; the actions are recomputed before and
    // after, as an idle application does.
    void Press(TAction action)
    {
        form.alUpdate();
        ASSERT_TRUE(form.IsEnabled(action)) << Actions[action].Name << " is not enabled";
        form.Execute(action);
        form.alUpdate();
    }
    Names Enabled()
    {
        form.alUpdate();
        Names names;
        for (int a = 0; a < ActionCount; ++a)
            if (view.shownEnabled[a])
                names.push_back(Actions[a].Name);
        std::sort(names.begin(), names.end());
        return names;
    }
    void LoadFake()
    {
        ASSERT_TRUE(LoadLib(fake.path));
        Press(acLoadLib);
        ASSERT_EQ(view.messages.back(), "DLL loaded");
    }
    void OpenLink()
    {
        view.Answer("/dev/ttyS9");
        Press(acCOMinit);
        ASSERT_EQ(view.messages.back(), "Success.");
    }
    void MakeId(std::uint32_t w1, std::uint32_t w2)
    {
        fake.Var<azel_app_id>("fake_new_id") = {w1, w2};
        Press(acNewAppId);
    }
    void LogOn()
    {
        Press(acLogon);
        ASSERT_EQ(view.messages.back(), "Ok");
    }
    void LoggedOnWithId()
    {
        LoadFake();
        OpenLink();
        MakeId(1, 2);
        LogOn();
        view.Clear();
    }

    FakeLibrary fake{"fake_full"};
    FakeConsoleView view;
    TConsole form{view};
};

TEST_F(ConsoleTest, LifeCycle)
{
    EXPECT_EQ(view.label, "App ID: none");
    EXPECT_EQ(Enabled(), Names{"acLoadLib"});
    LoadFake();
    EXPECT_EQ(Enabled(), Sorted(kInit));
    OpenLink();
    MakeId(5, 7);
    EXPECT_EQ(view.label, "App ID: 00000005,00000007");
    LogOn();
    EXPECT_EQ(Enabled(), Sorted(kInit + kGet + kSet + Names{"acLogon", "acLogout"}));
    MakeId(5, 8); // a new identifier ends the logon
    EXPECT_EQ(Enabled(), Sorted(kInit + kGet + Names{"acLogon"}));
    LogOn();
    fake.Result(F_ETH_INIT) = AZEL_HOST_UNREACHABLE; // a failed open closes the link
    view.Answer("127.0.0.1");
    Press(acEthInit);
    EXPECT_EQ(Enabled(), Sorted(kInit + kSet));
    fake.Result(F_ETH_INIT) = AZEL_OK;
    view.Answer("127.0.0.1");
    Press(acEthInit);
    fake.Result(F_LOGON) = AZEL_DEVICE_IN_USE; // a failed logon ends the logon
    Press(acLogon);
    EXPECT_EQ(Enabled(), Sorted(kInit + kGet + Names{"acLogon"}));
    fake.Result(F_LOGON) = AZEL_OK;
    LogOn();
    Press(acLogout);
    EXPECT_EQ(Enabled(), Sorted(kInit + kGet + Names{"acLogon"}));
    LogOn();
    Press(acFreeLib);
    EXPECT_EQ(view.messages.back(), "DLL unloaded");
    // No set action can reach the empty table.
    EXPECT_EQ(Enabled(), Names{"acLoadLib"});
    EXPECT_EQ(fake.Calls(F_FREE), 1);
    LoadFake();
    EXPECT_EQ(view.label, "App ID: 00000005,00000008");
}

TEST_F(ConsoleTest, DisabledActionDoesNothing)
{
    form.Execute(acGetAngles);
    form.Execute(acFreeLib);
    EXPECT_TRUE(view.messages.empty());
    EXPECT_EQ(fake.Calls(F_FREE), 0);
    // Enabled only once alUpdate has run.
    ASSERT_TRUE(LoadLib(fake.path));
    form.Execute(acLoadLib);
    form.Execute(acFreeLib);
    EXPECT_EQ(view.messages, Names{"DLL loaded"});
    form.alUpdate();
    form.Execute(acFreeLib);
    EXPECT_EQ(view.messages, Names({"DLL loaded", "DLL unloaded"}));
}

TEST_F(ConsoleTest, NewAppIdAdoption)
{
    struct Row {
        const char *name;
        std::int32_t result;
        azel_app_id made;
        bool adopted;
    };
    const Row rows[] = {{"same identifier", AZEL_OK, {5, 7}, false},
                        {"second word differs", AZEL_OK, {5, 8}, true},
                        {"first word differs", AZEL_OK, {6, 7}, true},
                        {"call failed", AZEL_BAD_PARAM, {9, 9}, false},
                        {"call failed badly", AZEL_ERROR, {9, 9}, false}};
    LoadFake();
    OpenLink();
    for (const Row &row : rows) {
        fake.Result(F_NEW_APP_ID) = AZEL_OK;
        MakeId(5, 7);
        LogOn();
        view.Clear();
        fake.Var<azel_app_id>("fake_new_id") = row.made;
        fake.Result(F_NEW_APP_ID) = row.result;
        Press(acNewAppId);
        const azel_app_id held = row.adopted ? row.made : azel_app_id{5, 7};
        EXPECT_EQ(AppId.word1, held.word1) << row.name;
        EXPECT_EQ(AppId.word2, held.word2) << row.name;
        EXPECT_EQ(view.label, "App ID: " + AppIdToText(held)) << row.name;
        EXPECT_EQ(form.Flags().LoggedOn, !row.adopted) << row.name;
        EXPECT_TRUE(view.messages.empty() && view.errors.empty()) << row.name;
    }
}

// Every action against every result, with the exact texts: plain messages
// and error boxes apart.
TEST_F(ConsoleTest, MessagesByActionAndResult)
{
    const std::int32_t results[] = {AZEL_OK,          AZEL_BAD_PARAM,        AZEL_PORT_NOT_OPEN, AZEL_SEND_FAILED,
                                    AZEL_RECV_FAILED, AZEL_HOST_UNREACHABLE, AZEL_BUSY,          AZEL_BAD_REPLY,
                                    AZEL_DEVICE_IN_USE, AZEL_ERROR,          9};
    auto pick = [](std::int32_t r, std::initializer_list<std::pair<std::int32_t, const char *>> special,
                   const char *other) {
        for (const auto &[code, text] : special)
            if (code == r)
                return Names{text};
        return other ? Names{other} : Names{};
    };
    struct Row {
        const char *name;
        TAction action;
        int slot;
        const char *answer;       // the input box's answer, if it asks
        bool dialog;              // a dialog is shown and confirmed
        std::function<Names(std::int32_t)> messages, errors;
    };
    auto none = [](std::int32_t) { return Names{}; };
    auto getMessage = [&](const char *ok) {
        return [&pick, ok](std::int32_t r) {
            return r == AZEL_OK ? (*ok ? Names{ok} : Names{}) : pick(r, {{AZEL_BAD_PARAM, "Bad parameters."}},
                                                                     "Unexpected error");
        };
    };
    auto setMessage = [&](const char *failed) {
        return [&pick, failed](std::int32_t r) { return pick(r, {{AZEL_OK, "Ok"}}, failed); };
    };
    const Row rows[] = {
        {"ETH init", acEthInit, F_ETH_INIT, "127.0.0.1", false,
         [&](std::int32_t r) {
             return pick(r, {{AZEL_OK, "Success."}, {AZEL_BAD_PARAM, "Bad parameters."},
                             {AZEL_HOST_UNREACHABLE, "Host not exists."}}, "Unexpected error");
         }, none},
        {"COM init", acCOMinit, F_COM_INIT, "COM3", false,
         [&](std::int32_t r) {
             return pick(r, {{AZEL_OK, "Success."}, {AZEL_BAD_PARAM, "Bad parameters."},
                             {AZEL_PORT_NOT_OPEN, "COM port not opened."}}, "Unexpected error");
         }, none},
        {"Logon", acLogon, F_LOGON, nullptr, false, [&](std::int32_t r) { return pick(r, {{AZEL_OK, "Ok"}}, nullptr); },
         [&](std::int32_t r) {
             return pick(r, {{AZEL_BAD_PARAM, "Bad parameters."},
                             {AZEL_DEVICE_IN_USE, "Device is used by another user."}}, nullptr);
         }},
        {"Logout", acLogout, F_LOGOUT, nullptr, false, [&](std::int32_t r) { return pick(r, {{AZEL_OK, "Ok"}}, nullptr); },
         [&](std::int32_t r) {
             return pick(r, {{AZEL_BAD_PARAM, "Bad parameters."},
                             {AZEL_DEVICE_IN_USE, "Device is used by another user."}}, nullptr);
         }},
        {"Get angle", acGetAngle, F_GET_ANGLE, "0", false, getMessage("ROTOR 0: 12.3"), none},
        {"Get angles", acGetAngles, F_GET_ANGLES, nullptr, false, getMessage("ROTOR 0: 12.3, ROTOR 1: -45.7"), none},
        {"Get config", acGetConfig, F_GET_CONFIG, nullptr, true, getMessage(""), none},
        {"Get rotor cfg", acGetRotorConfig, F_GET_ROTOR_CONFIG, "0", true, getMessage(""), none},
        {"Set angle", acSetAngle, F_SET_ANGLE, nullptr, true, setMessage("error"), none},
        {"Set angles", acSetAngles, F_SET_ANGLES, nullptr, true, setMessage("error"), none},
        {"Set config", acSetConfig, F_SET_CONFIG, nullptr, true, setMessage("Error!"), none},
        {"Set rotor cfg", acSetRotorConfig, F_SET_ROTOR_CONFIG, "0", true, setMessage("Error."), none},
    };
    fake.Var<float[2]>("fake_angles")[0] = 12.34f;
    fake.Var<float[2]>("fake_angles")[1] = -45.66f;
    for (const Row &row : rows) {
        for (std::int32_t r : results) {
            SCOPED_TRACE(std::string(row.name) + " " + std::to_string(r));
            FreeLib();
            fake.Reset();
            fake.Var<float[2]>("fake_angles")[0] = 12.34f;
            fake.Var<float[2]>("fake_angles")[1] = -45.66f;
            form.FormCreate();
            view.Clear();
            LoggedOnWithId();
            for (FakeDialogView *v : {&view.angleView, &view.configView, &view.rotorView})
                v->steps.clear();
            fake.Result(row.slot) = r;
            const int callsBefore = fake.Calls(row.slot);
            if (row.answer)
                view.Answer(row.answer);
            FakeDialogView *shown = nullptr;
            auto confirm = [&](FakeDialogView &v, std::function<void()> ok) {
                v.WhenShown([&shown, &v, ok] {
                    shown = &v;
                    ok();
                });
            };
            if (row.dialog) {
                confirm(view.angleView, [&] { view.angles.Button1Click(); });
                confirm(view.configView, [&] { view.config.Button1Click(); });
                confirm(view.rotorView, [&] { view.rotor.Button1Click(); });
            }
            Press(row.action);
            EXPECT_EQ(fake.Calls(row.slot), callsBefore + 1);
            EXPECT_EQ(view.messages, row.messages(r));
            EXPECT_EQ(view.errors, row.errors(r));
            if (row.slot == F_GET_CONFIG || row.slot == F_GET_ROTOR_CONFIG) {
                EXPECT_EQ(shown != nullptr, r == AZEL_OK);
            }
            EXPECT_EQ(fake.Var<std::uint16_t[2]>("fake_frame")[0], 1);
            EXPECT_EQ(fake.Var<std::uint16_t[2]>("fake_frame")[1], 1);
        }
    }
}

TEST_F(ConsoleTest, InputBoxesAndWhatTheyPass)
{
    LoadFake();
    view.Answer("127.0.0.1");
    Press(acEthInit);
    EXPECT_EQ(view.inputs.back(), "Tets|Host|192.168.1.100");
    EXPECT_STREQ(fake.Var<char[256]>("fake_text"), "127.0.0.1");
    EXPECT_EQ(fake.Var<std::int32_t>("fake_number"), 23);
    const std::pair<const char *, std::int32_t> bauds[] = {
        {"COM1", 115200}, {"COM2", 115200}, {"com1", 460800}, {"COM3", 460800}, {"COM1 ", 460800}, {"/dev/ttyS0", 460800}};
    for (const auto &[port, baud] : bauds) {
        view.Answer(port);
        Press(acCOMinit);
        EXPECT_EQ(view.inputs.back(), "Rotorpanel|COM port number|COM1");
        EXPECT_STREQ(fake.Var<char[256]>("fake_text"), port);
        EXPECT_EQ(fake.Var<std::int32_t>("fake_number"), baud) << port;
    }
    // The rotor number: the low 16 bits of a whole number, else rotor 0;
    // the message repeats the text as typed.
    fake.Var<float[2]>("fake_angles")[0] = 7.25f;
    const std::pair<const char *, int> rotors[] = {{"3", 3}, {"abc", 0}, {"", 0}, {"65537", 1}, {"-1", 65535},
                                                   {" 2", 2}, {"2 ", 0}, {"1.5", 0}, {"99999999999", 0}};
    for (const auto &[text, rotor] : rotors) {
        view.Clear();
        view.Answer(text);
        Press(acGetAngle);
        EXPECT_EQ(view.inputs, Names{"Rotorpanel|ROTOR number (from zero)|0"});
        EXPECT_EQ(int(fake.Var<std::uint16_t>("fake_rotor")), rotor) << text;
        EXPECT_EQ(view.messages, Names{std::string("ROTOR ") + text + ": 7.2"});
    }
}

TEST_F(ConsoleTest, CancelCallsNothing)
{
    LoggedOnWithId();
    // The input boxes are cancelled; the angle dialog is closed by its frame.
    const std::tuple<TAction, int, bool> rows[] = {
        {acEthInit, F_ETH_INIT, true},         {acCOMinit, F_COM_INIT, true},
        {acGetAngle, F_GET_ANGLE, true},       {acGetRotorConfig, F_GET_ROTOR_CONFIG, true},
        {acSetRotorConfig, F_GET_ROTOR_CONFIG, true}, {acSetAngle, F_SET_ANGLE, false},
        {acSetAngles, F_SET_ANGLES, false}};
    for (const auto &[action, slot, asks] : rows) {
        const int before = fake.Calls(slot);
        if (asks)
            view.Cancel();
        Press(action);
        EXPECT_EQ(fake.Calls(slot), before) << Actions[action].Name;
    }
    EXPECT_TRUE(view.answers.empty());
    EXPECT_EQ(view.angleView.shows, 2);
    EXPECT_TRUE(view.messages.empty());
    // A cancelled input box leaves the link as it was.
    EXPECT_TRUE(form.Flags().LinkOpen);
    // Cancel in the edit dialogs: the get call, no set call.
    view.configView.WhenShown([&] { view.config.Button2Click(); });
    Press(acSetConfig);
    view.Answer("0");
    view.rotorView.WhenShown([&] {
        view.rotor.Button3Click();
        view.rotor.Button2Click();
    });
    Press(acSetRotorConfig);
    EXPECT_EQ(fake.Calls(F_GET_CONFIG), 1);
    EXPECT_EQ(fake.Calls(F_GET_ROTOR_CONFIG), 1);
    EXPECT_EQ(fake.Calls(F_SET_CONFIG) + fake.Calls(F_SET_ROTOR_CONFIG), 0);
    EXPECT_TRUE(view.messages.empty());
}

TEST_F(ConsoleTest, SetAnglesReadTheDialog)
{
    LoggedOnWithId();
    view.Answer("3");
    Press(acGetAngle);
    view.angleView.at(TAngleDialog::Edit1).text = "45.5";
    view.angleView.at(TAngleDialog::Edit2).text = "not a number"; // one rotor: not read
    view.angleView.at(TAngleDialog::CheckBox1).checked = true;
    bool secondRow = true;
    view.angleView.WhenShown([&] {
        secondRow = view.angleView.at(TAngleDialog::Edit2).visible;
        view.angles.Button1Click();
    });
    Press(acSetAngle);
    EXPECT_FALSE(secondRow);
    const auto sent = fake.Var<azel_angle_args>("fake_angle_sent");
    EXPECT_EQ(sent.rotor, 0); // always rotor 0
    EXPECT_EQ(sent.angle, 45.5f);
    EXPECT_EQ(sent.calibration, 1);
    EXPECT_EQ(fake.Var<azel_app_id>("fake_app_id").word2, 2u);
    view.angleView.at(TAngleDialog::Edit1).text = "10.25";
    view.angleView.at(TAngleDialog::Edit2).text = "1e39"; // beyond a float
    view.angleView.at(TAngleDialog::CheckBox1).checked = false;
    view.angleView.WhenShown([&] {
        secondRow = view.angleView.at(TAngleDialog::Edit2).visible;
        view.angles.Button1Click();
    });
    Press(acSetAngles);
    EXPECT_TRUE(secondRow);
    const auto both = fake.Var<azel_angles_args>("fake_angles_sent");
    EXPECT_EQ(both.angles[0], 10.25f);
    EXPECT_TRUE(std::isinf(both.angles[1]) && both.angles[1] > 0);
    EXPECT_EQ(both.calibration, 0);
    EXPECT_EQ(view.messages, Names({"ROTOR 3: 0.0", "Ok", "Ok"}));
}

// An error raised inside an action ends it there: the error box, nothing
// sent, no other message; the console goes on.
TEST_F(ConsoleTest, ErrorsEndTheAction)
{
    LoggedOnWithId();
    const std::pair<const char *, const char *> texts[] = {{"", "\"\" is not a valid number"},
                                                           {".", "\".\" is not a valid number"},
                                                           {"1.2.3", "\"1.2.3\" is not a valid number"},
                                                           {"12a", "\"12a\" is not a valid number"}};
    for (const auto &[text, error] : texts) {
        view.Clear();
        view.angleView.at(TAngleDialog::Edit1).text = text;
        view.angleView.WhenShown([&] { view.angles.Button1Click(); });
        Press(acSetAngle);
        EXPECT_EQ(view.errors, Names{error});
        EXPECT_TRUE(view.messages.empty());
    }
    EXPECT_EQ(fake.Calls(F_SET_ANGLE), 0);
    // A byte with no item stops the load: no dialog, no set call.
    view.Clear();
    fake.Var<azel_config>("fake_config").pair_rotors = 2;
    Press(acSetConfig);
    fake.Var<azel_rotor_config>("fake_rotor_config").kind = 3;
    view.Answer("0");
    Press(acGetRotorConfig);
    EXPECT_EQ(view.errors, Names({"List index (2) out of bounds", "List index (3) out of bounds"}));
    EXPECT_EQ(view.configView.shows + view.rotorView.shows, 0);
    EXPECT_EQ(fake.Calls(F_SET_CONFIG), 0);
    EXPECT_TRUE(form.Flags().LoggedOn);
}

TEST_F(ConsoleTest, ConfigCyclesKeepWhatTheDialogDoesNotShow)
{
    LoggedOnWithId();
    fake.Var<azel_config>("fake_config") = azel_config{4, 0, 1, 0, 1, 0, 1, 0, 3, 2, 1, 4, 0};
    view.configView.WhenShown([&] {
        EXPECT_TRUE(view.configView.at(TMotorConfigDialog::Button2).visible);
        view.configView.at(TMotorConfigDialog::UseShortWay).item = 1;
        view.config.Button1Click();
    });
    Press(acSetConfig);
    const azel_config sent = fake.Var<azel_config>("fake_config_sent");
    const azel_config expected{4, 1, 1, 0, 1, 0, 1, 0, 3, 2, 1, 4, 0};
    EXPECT_EQ(std::memcmp(&sent, &expected, sizeof sent), 0);

    azel_rotor_config block{-90.0f, 450.0f, 0.5f, 7.0f, 1, 1, 1, 1, 1, 2, 3, 11, 12, 13, 4, 5, 6, 21, 22, 23, 90, 9,
                            {0xA5, 0x5A}};
    fake.Var<azel_rotor_config>("fake_rotor_config") = block;
    view.Answer("1");
    view.rotorView.WhenShown([&] { view.rotor.Button1Click(); });
    Press(acGetRotorConfig);
    EXPECT_EQ(view.rotorView.caption, "CONFGI OF MOTOR 1");
    view.Answer("1");
    std::string caption;
    view.rotorView.WhenShown([&] {
        caption = view.rotorView.caption;
        view.rotorView.at(TRotorParamsDialog::MaxPower).value = 77;
        view.rotor.Button1Click();
    });
    Press(acSetRotorConfig);
    EXPECT_EQ(caption, "CONFGI OF MOTOR 1"); // kept from the view action
    block.max_power = 77;
    const azel_rotor_config back = fake.Var<azel_rotor_config>("fake_rotor_config_sent");
    EXPECT_EQ(std::memcmp(&back, &block, sizeof back), 0);
    EXPECT_EQ(view.messages, Names({"Ok", "Ok"}));
}

TEST_F(ConsoleTest, GetAnglesInTheUsersFormat)
{
    FakeConsoleView comma(",");
    TConsole commaForm(comma);
    ASSERT_TRUE(LoadLib(fake.path));
    commaForm.FormCreate();
    commaForm.alUpdate();
    commaForm.Execute(acLoadLib);
    comma.Answer("COM1");
    commaForm.alUpdate();
    commaForm.Execute(acCOMinit);
    fake.Var<float[2]>("fake_angles")[0] = 10.26f;
    fake.Var<float[2]>("fake_angles")[1] = -3.5f;
    commaForm.alUpdate();
    commaForm.Execute(acGetAngles);
    EXPECT_EQ(comma.messages.back(), "ROTOR 0: 10,3, ROTOR 1: -3,5");
    fake.Var<azel_app_id>("fake_new_id") = {1, 2};
    commaForm.Execute(acNewAppId);
    commaForm.alUpdate();
    commaForm.Execute(acLogon);
    commaForm.alUpdate();
    comma.angleView.at(TAngleDialog::Edit1).text = "12,5";
    comma.angleView.WhenShown([&] { comma.angles.Button1Click(); });
    commaForm.Execute(acSetAngle);
    EXPECT_EQ(fake.Var<azel_angle_args>("fake_angle_sent").angle, 12.5f);
    EXPECT_TRUE(comma.errors.empty());
}
