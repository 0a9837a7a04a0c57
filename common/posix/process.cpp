#include "common/process.h"

#include "common/files.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <pthread.h>
#include <string_view>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace process {

namespace {

const int QUIT_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};

void (*quitnotify)() = nullptr;

void onquitsignal(int)
{
    if (quitnotify != nullptr)
        quitnotify();
}

sigset_t quitset()
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : QUIT_SIGNALS)
        sigaddset(&set, sig);
    return set;
}

// Only async-signal-safe calls between fork and exec: the callers have other threads.
[[noreturn]] void execdetached(char *const argv[], const char *directory, bool silent)
{
    // Nothing of ours reaches the program: no descriptor (pcscd's connection is not
    // close-on-exec), no ignored SIGPIPE (xdg-open is a shell script with pipes), no mask.
    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig)
        ::sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (silent) {
        int devnull = ::open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            ::dup2(devnull, 0);
            ::dup2(devnull, 1);
            ::dup2(devnull, 2);
        }
    }
    if (::syscall(SYS_close_range, 3U, ~0U, 0U) != 0)
        for (long fd = 3, top = ::sysconf(_SC_OPEN_MAX); fd < top; ++fd)
            ::close(static_cast<int>(fd));
    if (directory == nullptr || ::chdir(directory) == 0)
        ::execv(argv[0], argv);
    ::_exit(127);
}

} // namespace

bool startdetached(const std::string &program, const char *argument, const char *directory, bool silent)
{
    if (program.empty())
        return false;
    char *argv[] = {const_cast<char *>(program.c_str()), const_cast<char *>(argument), nullptr};
    // A double fork: the middle child leaves at once and is reaped here, so the program is
    // nobody's child, never a zombie, and in a session of its own.
    pid_t middle = ::fork();
    if (middle < 0)
        return false;
    if (middle == 0) {
        ::setsid();
        pid_t child = ::fork();
        if (child == 0)
            execdetached(argv, directory, silent);
        ::_exit(child < 0 ? 1 : 0);
    }
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string findprogram(const std::string &name)
{
    if (name.empty())
        return {};
    // The program may start in another directory than ours: a relative name is made
    // absolute against our working directory first.
    auto absolute = files::absolutepath;
    if (name.find('/') != std::string::npos)
        return files::isexecutable(name.c_str()) ? absolute(name) : std::string();
    const char *path = std::getenv("PATH");
    std::string_view rest = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        size_t colon = rest.find(':');
        std::string dir(rest.substr(0, colon));
        // An empty entry is the working directory, as for the shell.
        std::string candidate = dir.empty() ? name : files::joinpath(dir, name);
        if (files::isexecutable(candidate.c_str()))
            return absolute(candidate);
        if (colon == std::string_view::npos)
            return {};
        rest.remove_prefix(colon + 1);
    }
}

std::string defaultbrowser()
{
    const char *env = std::getenv("BROWSER");
    if (env != nullptr && *env != 0) {
        std::string_view list = env;
        std::string found = findprogram(std::string(list.substr(0, list.find(':'))));
        if (!found.empty())
            return found;
    }
    return findprogram("xdg-open");
}

bool openurl(const std::string &browser, const std::string &url)
{
    return startdetached(browser, url.c_str(), nullptr, false);
}

void hardenprocess()
{
    ::prctl(PR_SET_DUMPABLE, 0);
}

void survivebrokenpipes()
{
    std::signal(SIGPIPE, SIG_IGN);
}

void blockquitrequests()
{
    // Blocked before any thread starts, every thread inherits the mask and the signals reach
    // only the wait below.
    sigset_t set = quitset();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void waitforquitrequest()
{
    sigset_t set = quitset();
    int received = 0;
    while (::sigwait(&set, &received) != 0) {
    }
}

void onquitrequest(void (*notify)())
{
    quitnotify = notify;
    struct sigaction action{};
    action.sa_handler = onquitsignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : QUIT_SIGNALS)
        ::sigaction(sig, &action, nullptr);
}

void defaultquitrequests()
{
    struct sigaction action{};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int sig : QUIT_SIGNALS)
        ::sigaction(sig, &action, nullptr);
    quitnotify = nullptr;
}

} // namespace process
