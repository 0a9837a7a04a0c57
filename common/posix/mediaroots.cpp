#include "common/posix/mounttable.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <pwd.h>
#include <unistd.h>

namespace {

std::string unescapemount(std::string_view field)
{
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3') {
            int v = 0;
            bool octal = true;
            for (size_t k = 1; k <= 3; ++k) {
                char c = field[i + k];
                octal = octal && c >= '0' && c <= '7';
                v = v * 8 + (c - '0');
            }
            if (octal) {
                out.push_back(static_cast<char>(v));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

std::string parentof(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string currentuser()
{
    if (const char *user = std::getenv("USER"); user != nullptr && user[0] != 0)
        return user;
    if (const passwd *pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_name != nullptr)
        return pw->pw_name;
    return {};
}

} // namespace

std::vector<std::string> mediarootsfrommounts(std::string_view mounts, std::string_view user)
{
    std::vector<std::string> parents;
    if (!user.empty()) {
        parents.push_back("/media/" + std::string(user));
        parents.push_back("/run/media/" + std::string(user));
    }
    parents.push_back("/media");
    parents.push_back("/mnt");
    std::vector<std::string> roots;
    while (!mounts.empty()) {
        size_t end = mounts.find('\n');
        std::string_view line = mounts.substr(0, end);
        mounts.remove_prefix(end == std::string_view::npos ? mounts.size() : end + 1);
        size_t a = line.find(' ');
        if (a == std::string_view::npos)
            continue;
        size_t b = line.find(' ', a + 1);
        std::string point = unescapemount(line.substr(a + 1, b == std::string_view::npos ? b : b - a - 1));
        std::string parent = parentof(point);
        for (const auto &p : parents)
            if (parent == p && point != p) {
                roots.push_back(point);
                break;
            }
    }
    return roots;
}

std::vector<std::string> mediaroots()
{
    if (const char *list = std::getenv(MEDIA_ROOTS_ENV); list != nullptr) {
        std::vector<std::string> roots;
        std::string_view rest = list;
        while (!rest.empty()) {
            size_t colon = rest.find(':');
            if (colon != 0)
                roots.emplace_back(rest.substr(0, colon));
            rest.remove_prefix(colon == std::string_view::npos ? rest.size() : colon + 1);
        }
        return roots;
    }
    std::ifstream in("/proc/self/mounts");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return mediarootsfrommounts(text, currentuser());
}
