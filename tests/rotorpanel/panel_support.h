// Helpers shared by the console's tests: a prompter that answers message and
// input boxes from a script, and a way to act on the next modal dialog.
#ifndef ROTORPANEL_TEST_SUPPORT_H
#define ROTORPANEL_TEST_SUPPORT_H

#include "controls.h"
#include "fake_rotorlink.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <dlfcn.h>

#include <deque>
#include <functional>
#include <utility>

// Records every message and answers input boxes from a queue. An input box
// without a queued answer is cancelled.
class ScriptedPrompter : public Prompter {
public:
    struct Answer {
        bool ok;
        QString text;
    };

    void ShowMessage(const QString &text) override { messages << text; }
    void ShowError(const QString &text) override { errors << text; }
    bool InputQuery(const QString &caption, const QString &prompt, QString &value) override
    {
        inputs << (caption + QStringLiteral("|") + prompt + QStringLiteral("|") + value);
        if (answers.empty())
            return false;
        const Answer answer = answers.front();
        answers.pop_front();
        if (answer.ok)
            value = answer.text;
        return answer.ok;
    }

    void Answer_(const QString &text) { answers.push_back({true, text}); }
    void Cancel() { answers.push_back({false, QString()}); }
    void Clear()
    {
        messages.clear();
        errors.clear();
        inputs.clear();
    }

    QStringList messages;
    QStringList errors;
    QStringList inputs; // "caption|prompt|default"
    std::deque<Answer> answers;
};

// Runs fn on the next modal widget once it is shown (and its event loop
// runs). Queue it before the call that opens the dialog.
inline int &ModalScriptGeneration()
{
    static int generation = 0;
    return generation;
}

// Drops every step still waiting for a dialog (call it between tests).
inline void CancelModalScripts() { ++ModalScriptGeneration(); }

inline void WhenModal(std::function<void(QWidget *)> fn)
{
    const int generation = ModalScriptGeneration();
    QTimer::singleShot(0, qApp, [fn, generation] {
        if (generation != ModalScriptGeneration())
            return;
        if (QWidget *modal = QApplication::activeModalWidget(); modal && modal->isVisible())
            fn(modal);
        else
            WhenModal(fn);
    });
}

// As WhenModal, for the next modal widget of class T only.
template <class T> void WhenModalOf(std::function<void(T *)> fn)
{
    const int generation = ModalScriptGeneration();
    QTimer::singleShot(0, qApp, [fn, generation] {
        if (generation != ModalScriptGeneration())
            return;
        if (auto *modal = qobject_cast<T *>(QApplication::activeModalWidget()); modal && modal->isVisible())
            fn(modal);
        else
            WhenModalOf<T>(fn);
    });
}

// Clicks the button with this object name in the next modal dialog, after
// running an optional step on the dialog first.
inline void ClickInModal(const QString &buttonName, std::function<void(QWidget *)> before = {})
{
    WhenModal([buttonName, before](QWidget *modal) {
        if (before)
            before(modal);
        if (auto *button = modal->findChild<QPushButton *>(buttonName))
            button->click();
        else if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
    });
}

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

#endif
