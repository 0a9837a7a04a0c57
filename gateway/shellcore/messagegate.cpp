#include "gateway/shellcore/messagegate.h"

bool messagegate::queue(const std::string &text)
{
    if (quiet.load())
        return false;
    std::lock_guard<std::mutex> hold(lock);
    return pending.insert(text).second;
}

bool messagegate::take(const std::string &text)
{
    {
        std::lock_guard<std::mutex> hold(lock);
        pending.erase(text);
    }
    return !quiet.load();
}
