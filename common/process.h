// Processes: starting a program detached, the user's web browser, the process's own
// hardening and the requests to quit that the system sends it.
#pragma once

#include <string>

namespace process {

// Starts program (a path) detached: nobody's child here, never a zombie, in a session of
// its own, with none of our descriptors beyond the standard three and default signal
// handling. argument, when not null, is its one argument; directory, when not null, its
// working directory; silent sends its standard streams nowhere (a caller reading our
// output must see it end with us). Returns false when the start failed as far as can be
// told here (the program's own failure after its start is not seen).
bool startdetached(const std::string &program, const char *argument, const char *directory, bool silent);

// The program name resolves to: a name with a path separator when it names a program that
// may run (made absolute), else the first such program in the search path (an empty entry
// is the working directory). Empty when none.
std::string findprogram(const std::string &name);

// The program that opens a web address in the user's default browser: $BROWSER when it is
// set and names a program (of a colon-separated list the first entry), else xdg-open.
// Empty when neither is found.
std::string defaultbrowser();

// Hands url to browser (as defaultbrowser gives it), started detached with the address as
// its one argument, never through a shell. Which address is openable is the caller's
// decision.
bool openurl(const std::string &browser, const std::string &url);

// Keeps the secrets that pass through this process to itself: no core dump of it and no
// debugger of the same user attaching.
void hardenprocess();

// A write to a closed peer fails instead of ending the process (the gateway's sockets send
// without the signal already; this covers every other write). Nothing to do where the
// system has no such signal.
void survivebrokenpipes();

// Quit requests: what the system sends a program it wants ended (on Linux SIGTERM, SIGINT
// and SIGHUP). The headless gateway blocks them before any thread starts and waits for one;
// the shell has each one reported through notify(), which must be safe to call from any
// context (it only writes to a descriptor).
void blockquitrequests();
void waitforquitrequest();
void onquitrequest(void (*notify)());
void defaultquitrequests();

} // namespace process
