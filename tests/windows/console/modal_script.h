// Driving the console's modal windows from inside the test process: a thread
// timer, dispatched by whichever modal loop runs (a dialog's own, a message
// box's, the input box's), hands the modal window of this thread to the
// next queued step. Message boxes go to a standing reader that records and
// closes them. A modal window nobody handles is closed after a few seconds
// and reported, so no test can hang on one.
#ifndef ROTORPANEL_WIN_MODAL_SCRIPT_H
#define ROTORPANEL_WIN_MODAL_SCRIPT_H

#include <windows.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

struct ShownBox {
    std::string caption, text;
    enum Icon { None, Information, Error, Other } icon = None;
};

class ModalScript {
public:
    ModalScript();
    ~ModalScript();
    ModalScript(const ModalScript &) = delete;
    ModalScript &operator=(const ModalScript &) = delete;

    // Runs step on the next modal window that is not a message box.
    void When(std::function<void(HWND)> step) { steps.push_back(std::move(step)); }
    void Clear()
    {
        steps.clear();
        boxes.clear();
        whileBoxShown = nullptr;
        unhandled.clear();
    }
    bool Idle() const { return steps.empty(); }

    // Every message box shown, read and closed with its OK button.
    std::vector<ShownBox> boxes;
    // Runs while each message box is up, before it is closed.
    std::function<void(const ShownBox &)> whileBoxShown;
    // Modal windows that no step took, closed by the watchdog.
    std::vector<std::string> unhandled;

    // The texts of the plain messages and of the error boxes seen.
    std::vector<std::string> Messages() const;
    std::vector<std::string> Errors() const;

private:
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD);
    void OnTick();

    UINT_PTR timer = 0;
    std::deque<std::function<void(HWND)>> steps;
    HWND waiting = nullptr;
    DWORD waitingSince = 0;
};

// The modal window of this thread now: the one visible and enabled
// top-level window (a modal window disables its owner). Null when none.
HWND ModalWindow();
bool IsMessageBox(HWND window);
ShownBox ReadBox(HWND box);

std::string TextOf(HWND window);
// As the user: a click on a button of the window.
void Click(HWND window, int id);
// The input box: its caption, prompt and edit's text, then OK with a text
// or Cancel.
std::string InputBoxTexts(HWND box);
void AnswerInput(HWND box, const std::string &text);
void CancelInput(HWND box);

#endif
