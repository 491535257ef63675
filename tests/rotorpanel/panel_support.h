// Fixtures shared by the console's tests: the stand-in library, a fresh
// dialog per test function, and the console built as the program builds it.
#ifndef ROTORPANEL_TEST_SUPPORT_H
#define ROTORPANEL_TEST_SUPPORT_H

#include "core/console_error.h"
#include "console_forms.h"
#include "fake_rotorlink.h"
#include "panel_script.h"

#include <QAction>
#include <QActionGroup>
#include <QLabel>
#include <QtTest>

#include <dlfcn.h>

#include <functional>
#include <memory>

// The test's own hold on a stand-in library: its variables stay readable
// while the console loads and frees it.
class FakeLibrary {
public:
    explicit FakeLibrary(const QString &file) : path(file)
    {
        handle = dlopen(path.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    }
    ~FakeLibrary()
    {
        if (handle)
            dlclose(handle);
    }
    FakeLibrary(const FakeLibrary &) = delete;
    FakeLibrary &operator=(const FakeLibrary &) = delete;

    bool IsOpen() const { return handle != nullptr; }
    template <class T> T &Var(const char *name) const { return *static_cast<T *>(dlsym(handle, name)); }
    std::int32_t &Result(int slot) const { return Var<std::int32_t[F_COUNT]>("fake_result")[slot]; }
    std::int32_t &Calls(int slot) const { return Var<std::int32_t[F_COUNT]>("fake_calls")[slot]; }
    // Clears every result, counter and record of the stand-in.
    void Reset() const { reinterpret_cast<void (*)()>(dlsym(handle, "fake_reset"))(); }

    const QString path;

private:
    void *handle = nullptr;
};

#ifdef FAKE_DIR
inline QString FakePath(const char *name) { return QStringLiteral(FAKE_DIR "/%1.so").arg(QLatin1String(name)); }
#endif

// True while the library at this path is mapped into the process.
inline bool IsMapped(const QString &path)
{
    void *h = dlopen(path.toLocal8Bit().constData(), RTLD_NOW | RTLD_NOLOAD);
    if (h)
        dlclose(h);
    return h != nullptr;
}

// Ends a shown dialog as the user can: "close" by its frame, any other
// name by a click on that button.
inline void CloseBy(QWidget *dialog, const QString &how)
{
    if (how == QLatin1String("close"))
        dialog->close();
    else
        dialog->findChild<QPushButton *>(how)->click();
}

inline void CloseModalBy(const QString &how)
{
    WhenModal([how](QWidget *dialog) { CloseBy(dialog, how); });
}

// Runs a load that must stop with an option group's error for item 2.
inline void ExpectNoItemTwo(const std::function<void()> &load)
{
    try {
        load();
    } catch (const console::ConsoleError &error) {
        QCOMPARE(QString::fromStdString(error.what()), QStringLiteral("List index (2) out of bounds"));
        return;
    }
    QFAIL("no error raised");
}

// A rotor record inside every range of the rotor parameters dialog, each
// field with its own value and both reserved bytes set.
inline azel_rotor_config SampleRotorConfig()
{
    return azel_rotor_config{-90.0f, 450.0f, 0.5f, 7.0f, /* state, type, kind, input */ 1, 1, 1, 1,
                             /* start times, powers */ 1, 2, 3, 11, 12, 13,
                             /* stop times, powers */ 4, 5, 6, 21, 22, 23,
                             /* max power, pulses timeout */ 90, 9, {0xA5, 0x5A}};
}

// Base of the dialog tests: each test function gets a fresh dialog, and no
// modal step left waiting by the one before reaches it.
class DialogTestBase : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        CancelModalScripts();
        NewForm();
    }
    void cleanup() { DropForm(); }

protected:
    virtual void NewForm() = 0;
    virtual void DropForm() = 0;
};

template <class Form> class DialogTest : public DialogTestBase {
protected:
    void NewForm() override { form = std::make_unique<Form>(); }
    void DropForm() override { form.reset(); }

    std::unique_ptr<Form> form;
};

// The console's four forms made by the program's own owner, the main form's
// boxes answered by a script, and the user's way of pressing its buttons.
class ConsoleFixture {
protected:
    // No library, a zero identifier, no modal step waiting, fresh forms.
    void OpenConsole()
    {
        CancelModalScripts();
        console::FreeLib();
        AppId = {0, 0};
        prompter = ScriptedPrompter();
        forms = std::make_unique<TConsoleForms>();
        Form1->SetPrompter(&prompter);
    }
    void CloseConsole()
    {
        CancelModalScripts();
        forms.reset();
        console::FreeLib();
    }

    // As the user can: only an enabled button, the actions recomputed before
    // and after as the idle application does.
    void Press(const QString &button)
    {
        Form1->alUpdate();
        auto *b = Form1->findChild<QPushButton *>(button);
        QVERIFY2(b && b->isEnabled(), qPrintable(button + QStringLiteral(" is not enabled")));
        b->click();
        Form1->alUpdate();
    }
    // The names of the actions the user can press once the application has
    // gone idle.
    QStringList Enabled()
    {
        Form1->alUpdate();
        QStringList names;
        for (QAction *action : Form1->findChild<QActionGroup *>("al")->actions())
            if (action->isEnabled())
                names << action->objectName();
        return names;
    }
    void CheckEnabled(QStringList expected)
    {
        QStringList seen = Enabled();
        expected.sort();
        seen.sort();
        QCOMPARE(seen, expected);
    }
    QString label() { return Form1->findChild<QLabel *>("lbAppId")->text(); }

    ScriptedPrompter prompter;
    std::unique_ptr<TConsoleForms> forms;
};

#endif
