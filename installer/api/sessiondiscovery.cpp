#include "installer/api/sessiondiscovery.h"

#include "common/bytecursor.h"
#include "common/codepage.h"
#include "common/files.h"
#include "common/process.h"

#include <fstream>

namespace {

// A shortcut's lines are short; a longer one means the file is not a shortcut.
constexpr size_t LINE_MAX_BYTES = 65536;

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
    if (!files::isregularfile(path.c_str()))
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
        if (std::string candidate = files::joinpath(root, files::programfile(name));
            files::isregularfile(candidate.c_str())) {
            program = candidate;
            break;
        }
    if (program.empty()) {
        const std::string gateway = files::programfile("tokengate");
        std::string beside = files::joinpath(files::selfdirectory(), gateway);
        program = files::isexecutable(beside.c_str()) ? beside : process::findprogram(gateway);
    }
    // The program runs in the medium's root, where a relative name (from a relative media
    // root) would point elsewhere or nowhere.
    program = files::absolutepath(program);
    // Its output goes nowhere: a caller reading our standard output must see it end with us.
    if (!program.empty())
        process::startdetached(program, nullptr, root.c_str(), true);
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
constexpr auto ON_PATH = cp1251::lit<" в PATH">;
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
    const std::string gateway = files::programfile("tokengate");
    std::string tried = files::joinpath(root, files::programfile("ostrel")) + ", " +
                        files::joinpath(root, files::programfile("start")) + ", " +
                        files::joinpath(files::selfdirectory(), gateway) + ", " + gateway + std::string(ON_PATH.view());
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
