// Processes: starting a program detached, the user's web browser, the process's own
// hardening and the requests to quit that the system sends it.
#pragma once

#include <string>

namespace process {

// Starts program (a path) detached: nobody's child here, never a zombie, in a session (on
// Windows a console process group) of its own, with none of our descriptors or handles
// beyond the standard three and default signal handling. argument, when not null, is its one argument; directory, when not null, its
// working directory; silent sends its standard streams nowhere (a caller reading our
// output must see it end with us). Returns false when the start failed as far as can be
// told here (the program's own failure after its start is not seen).
bool startdetached(const std::string &program, const char *argument, const char *directory, bool silent);

// The program name resolves to: a name with a path separator when it names a program that
// may run (made absolute), else the first such program in the search path (an empty entry
// is the working directory). On Windows only a .exe runs, and a name without that ending
// gets it, as CreateProcessW does. Empty when none.
std::string findprogram(const std::string &name);

// The program that opens a web address in the user's default browser. Linux: $BROWSER when
// it is set and names a program (of a colon-separated list the first entry), else
// xdg-open. Windows: the program of the command registered for http addresses (the default
// value of HKEY_CLASSES_ROOT\http\shell\open\command, its quoted part, or all of it up to a
// quote when it does not start with one). Empty when none is found.
std::string defaultbrowser();

// Hands url to browser (as defaultbrowser gives it). Linux: started detached with the
// address as its one argument, never through a shell. Windows: ShellExecuteW with browser
// as the file and the address as its parameters; with no browser the shell opens the
// address with whatever handles http. Which address is openable is the caller's decision.
bool openurl(const std::string &browser, const std::string &url);

// Keeps the process to itself. Linux: no core dump of it and no debugger of the same user
// attaching (the secrets that pass through it). Windows: DLLs only from the system's
// folder, never from the program's (possibly removable) drive or the working directory;
// a corrupted heap ends the process.
void hardenprocess();

// A write to a closed peer fails instead of ending the process (the gateway's sockets send
// without the signal already; this covers every other write). Nothing to do where the
// system has no such signal.
void survivebrokenpipes();

// Quit requests: what the system sends a program it wants ended (on Linux SIGTERM, SIGINT
// and SIGHUP; on Windows the console's Ctrl+C, Ctrl+Break, close, log-off and shut-down
// events). The headless gateway blocks them before any thread starts and waits for one;
// the shell has each one reported through notify(), which must be safe to call from any
// context (a signal handler, or on Windows a thread the system starts; it only writes to a
// descriptor).
void blockquitrequests();
void waitforquitrequest();
void onquitrequest(void (*notify)());
void defaultquitrequests();

} // namespace process
