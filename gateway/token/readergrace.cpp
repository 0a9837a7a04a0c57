#include "gateway/token/readergrace.h"

#include "common/tokenproto.h"

#include <cstring>

namespace {

bool samename(const char *stored, std::string_view name)
{
    return std::strlen(stored) == name.size() && std::memcmp(stored, name.data(), name.size()) == 0;
}

bool istokenreader(std::string_view name)
{
    return name.substr(0, TOKEN_READER_PREFIX_LEN) == std::string_view(TOKEN_READER_PREFIX, TOKEN_READER_PREFIX_LEN);
}

} // namespace

void readergrace::absent(std::string_view reader, int64_t now)
{
    pending *free = nullptr;
    for (pending &p : readers) {
        if (p.used && samename(p.name, reader))
            return; // the first absence keeps its deadline
        if (!p.used && free == nullptr)
            free = &p;
    }
    // A name that does not fit, or more absences than readers, cannot be waited for by name:
    // it counts as a removal and the ping decides.
    if (free == nullptr || reader.size() >= NAMEBYTES) {
        overflow = true;
        return;
    }
    std::memcpy(free->name, reader.data(), reader.size());
    free->name[reader.size()] = 0;
    free->deadline = now + glitch;
    free->used = true;
}

void readergrace::servicelost(int64_t now)
{
    for (pending &p : readers)
        p.used = false;
    if (!restarting)
        restartdeadline = now + restart;
    restarting = true;
}

void readergrace::seen(std::string_view reader, bool card)
{
    if (!card)
        return;
    for (pending &p : readers)
        if (p.used && samename(p.name, reader))
            p.used = false;
    if (istokenreader(reader))
        restarting = false;
}

bool readergrace::due(int64_t now)
{
    bool any = overflow;
    overflow = false;
    for (pending &p : readers)
        if (p.used && p.deadline <= now) {
            p.used = false;
            any = true;
        }
    if (restarting && restartdeadline <= now) {
        restarting = false;
        any = true;
    }
    return any;
}

int64_t readergrace::untilnext(int64_t now) const
{
    if (overflow)
        return 0;
    int64_t next = -1;
    auto consider = [&](int64_t deadline) {
        const int64_t left = deadline > now ? deadline - now : 0;
        if (next < 0 || left < next)
            next = left;
    };
    for (const pending &p : readers)
        if (p.used)
            consider(p.deadline);
    if (restarting)
        consider(restartdeadline);
    return next;
}
