// Start-up without a usable display: Qt would print several lines and
// abort (status 134). While a DisplayGuard lives, the platform's messages
// are held back; a platform that cannot start ends the program with one
// line on stderr and status 1. Release() (or the end of the guard) hands
// the held messages on once the application object stands.
#ifndef ROTORPANEL_DISPLAY_GUARD_H
#define ROTORPANEL_DISPLAY_GUARD_H

class DisplayGuard {
public:
    DisplayGuard();
    ~DisplayGuard() { Release(); }
    DisplayGuard(const DisplayGuard &) = delete;
    DisplayGuard &operator=(const DisplayGuard &) = delete;
    void Release();

private:
    bool active = true;
};

#endif
