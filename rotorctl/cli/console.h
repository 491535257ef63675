// What the command line needs of the platform it runs on: whether a
// progress line redrawn in place shows, and the platform's own words in
// --help. Ctrl-C as a flag is sysio::catch_interrupts.
#ifndef ROTORCTL_CONSOLE_H
#define ROTORCTL_CONSOLE_H

namespace rotorctl {

// stdout is a terminal that takes "\r" and the erase-to-end-of-line escape.
bool progress_line_fits();

// The serial port names --serial takes, the identifier file serve keeps by
// default, and what a serial front end's LINK is, as --help gives them.
extern const char *const kSerialNames;
extern const char *const kIdFileDefault;
// Where a token made off loopback is kept (--http-token-file).
extern const char *const kTokenFileDefault;
extern const char *const kFrontEndLinks;

}  // namespace rotorctl

#endif
