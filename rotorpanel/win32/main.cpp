// rotorpanel.exe: the desktop console of the rotator controller on Windows.
#include "win_forms.h"

#include <commctrl.h>
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int show)
{
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_UPDOWN_CLASS};
    InitCommonControlsEx(&controls);
    TConsoleForms forms;
    ShowWindow(forms.Main.Window(), show);
    return RunMessageLoop(forms.Main);
}
