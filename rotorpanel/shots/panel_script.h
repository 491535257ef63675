// Answering the console's boxes and dialogs from a script: a prompter that
// records every message and answers input boxes from a queue, and a way to
// act on the next modal dialog. Used by the tests and by rotorpanel_shots.
#ifndef ROTORPANEL_PANEL_SCRIPT_H
#define ROTORPANEL_PANEL_SCRIPT_H

#include "prompter.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <functional>
#include <utility>

// An input box without a queued answer is cancelled.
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

inline void WhenModal(std::function<void(QWidget *)> fn) { WhenModalOf<QWidget>(std::move(fn)); }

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

#endif
