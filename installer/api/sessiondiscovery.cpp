#include "installer/api/sessiondiscovery.h"

#include "common/bytecursor.h"
#include "common/codepage.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A shortcut's lines are short; a longer one means the file is not a shortcut.
constexpr size_t LINE_MAX_BYTES = 65536;

std::string parentof(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool isfile(const std::string &path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isexecutable(const std::string &path)
{
    return isfile(path) && ::access(path.c_str(), X_OK) == 0;
}

std::string selfdirectory()
{
    char buffer[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    return parentof(std::string(buffer, static_cast<size_t>(n)));
}

// The program started after the fork runs in the medium's root, where a relative name
// (from an empty or relative PATH entry, or a relative media root) would point elsewhere or
// nowhere: it is made absolute against our own directory first. Empty when our directory
// cannot be had.
std::string absolute(const std::string &path)
{
    if (path.empty() || path[0] == '/')
        return path;
    char buffer[PATH_MAX];
    if (::getcwd(buffer, sizeof buffer) == nullptr)
        return {};
    return std::string(buffer) + "/" + path;
}

std::string onpath(const char *name)
{
    const char *path = std::getenv("PATH");
    std::string_view rest = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        size_t colon = rest.find(':');
        std::string dir(rest.substr(0, colon));
        // An empty entry is the current directory, as for the shell.
        std::string candidate = dir.empty() ? std::string(name) : dir + "/" + name;
        if (isexecutable(candidate))
            return candidate;
        if (colon == std::string_view::npos)
            return {};
        rest.remove_prefix(colon + 1);
    }
}

// Double fork: the middle child leaves at once and is reaped here, so the started program
// belongs to no one, leaves no zombie and keeps none of our descriptors or our terminal.
// Its output goes nowhere: a caller reading our standard output must see it end with us.
// Only async-signal-safe calls happen between fork and exec.
void spawndetached(const std::string &program, const std::string &directory)
{
    char *argv[] = {const_cast<char *>(program.c_str()), nullptr};
    pid_t middle = ::fork();
    if (middle < 0)
        return;
    if (middle == 0) {
        ::setsid();
        pid_t child = ::fork();
        if (child != 0)
            ::_exit(0);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        int devnull = ::open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            ::dup2(devnull, 0);
            ::dup2(devnull, 1);
            ::dup2(devnull, 2);
        }
        ::close_range(3, ~0U, 0);
        if (::chdir(directory.c_str()) == 0)
            ::execv(program.c_str(), argv);
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

std::string sid0fromline(std::string_view line)
{
    size_t last = line.rfind('/');
    if (last == std::string_view::npos)
        return std::string(line);
    if (last == 0)
        return std::string(line.substr(1));
    size_t before = line.rfind('/', last - 1);
    if (before == std::string_view::npos)
        return std::string(line.substr(0, last));
    return std::string(line.substr(before + 1, last - before - 1));
}

sid0read readsid0(const std::string &path, std::string &sid0)
{
    // Checked before opening: opening a FIFO of that name would wait for a writer.
    if (!isfile(path))
        return sid0read::UNREADABLE;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return sid0read::UNREADABLE;
    // Two lines at their longest, each with its line feed, and one byte more to tell a second
    // line that is too long.
    std::string head(2 * (LINE_MAX_BYTES + 1), '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<size_t>(in.gcount()));
    bytecursor rest{std::string_view(head)};
    bytecursor line;
    for (int number = 1; number <= 2; ++number) {
        if (rest.empty())
            return sid0read::NOSID;
        line = rest.field('\n');
        if (line.len > LINE_MAX_BYTES)
            return sid0read::UNREADABLE;
    }
    std::string_view text = line.text();
    if (!text.empty() && text.back() == '\r')
        text.remove_suffix(1);
    sid0 = sid0fromline(text);
    return sid0.empty() ? sid0read::NOSID : sid0read::FOUND;
}

std::string startgateway(const std::string &root)
{
    std::string program;
    for (const char *name : {"ostrel", "start"})
        if (isfile(root + "/" + name)) {
            program = root + "/" + name;
            break;
        }
    if (program.empty()) {
        std::string beside = selfdirectory() + "/tokengate";
        program = isexecutable(beside) ? beside : onpath("tokengate");
    }
    program = absolute(program);
    if (!program.empty())
        spawndetached(program, root);
    return program;
}

// The console lines are Windows-1251 like every diagnostic line of the installer (the
// terminal stream turns them into UTF-8); paths stay the bytes they are.
namespace {
constexpr auto NOT_FOUND = cp1251::lit<"certinstaller: файл rerevuz.url не найден в корне подключённых носителей; ">;
constexpr auto NO_MEDIA = cp1251::lit<"подключённых носителей нет">;
constexpr auto LOOKED_AT = cp1251::lit<"просмотрены:">;
constexpr auto SEARCHED = cp1251::lit<" (ищутся /media/$USER/*, /run/media/$USER/*, /media/*, /mnt/* или папки из ">;
constexpr auto PLUG_IN = cp1251::lit<"). Подключите токен и проверьте, что его диск смонтирован.\n">;
constexpr auto ON_PATH = cp1251::lit<"/tokengate, tokengate в PATH">;
constexpr auto NONE_STARTED = cp1251::lit<"certinstaller: шлюз не запущен: нет ни одной из программ (">;
constexpr auto FOUND_IN = cp1251::lit<"certinstaller: rerevuz.url найден в ">;
constexpr auto STARTED = cp1251::lit<"; запущен шлюз ">;
constexpr auto TRIED = cp1251::lit<" (проверялись по порядку: ">;
constexpr auto NOT_LISTENING = cp1251::lit<"certinstaller: шлюз tokengate не принимает соединения на ">;
constexpr auto START_IT = cp1251::lit<". Запустите tokengate (или проверьте его: tokengate --diagnose).\n">;
} // namespace

std::string describesearch(const std::vector<std::string> &roots)
{
    std::string text(NOT_FOUND.view());
    if (roots.empty()) {
        text += NO_MEDIA.view();
    } else {
        text += LOOKED_AT.view();
        for (const auto &root : roots)
            text += " " + root;
    }
    return text + std::string(SEARCHED.view()) + MEDIA_ROOTS_ENV + std::string(PLUG_IN.view());
}

std::string describestart(const std::string &root, const std::string &program)
{
    std::string tried = root + "/ostrel, " + root + "/start, " + selfdirectory() + std::string(ON_PATH.view());
    if (program.empty())
        return std::string(NONE_STARTED.view()) + tried + ").\n";
    return std::string(FOUND_IN.view()) + root + std::string(STARTED.view()) + program +
           std::string(TRIED.view()) + tried + ").\n";
}

std::string describeunreachable(const std::string &host, int port)
{
    return std::string(NOT_LISTENING.view()) + host + ":" + std::to_string(port) +
           std::string(START_IT.view());
}
