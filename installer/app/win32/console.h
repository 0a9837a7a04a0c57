// What certinstaller.exe says on a console: its usage and version, and its diagnostic
// lines, which the installation writes in Windows-1251 to standard output. A program with
// windows has no console of its own: it writes to the one of the program that started it,
// when there is one, or to its standard output when that was redirected.
#pragma once

#include <string>
#include <string_view>
#include <thread>

// "--help" or "--version" when that is the whole command tail, with what to print;
// otherwise false and the words are the installer's.
bool consoleanswer(std::string_view tail, std::string &text);

// Writes text (Windows-1251) to the starter's console as Unicode, or to a redirected
// standard output as UTF-8. False when neither is there; nothing is shown then.
bool writeconsole(std::string_view text);

// While it lives, what the installation prints to standard output reaches the console as
// writeconsole writes it. Without a console or a redirection it changes nothing.
class consolediagnostics {
public:
    consolediagnostics();
    ~consolediagnostics();
    consolediagnostics(const consolediagnostics &) = delete;
    consolediagnostics &operator=(const consolediagnostics &) = delete;

private:
    void *reader_ = nullptr;  // the pipe's reading end, a HANDLE
    std::thread pump_;
};
