#include "gateway/token/usermessages.h"

#include <atomic>
#include <cstdio>

namespace {

class stderrmessages final : public usermessages {
public:
    void show(const char *text) override { std::fprintf(stderr, "%s\n", text); }
};

stderrmessages fallback;
std::atomic<usermessages *> current{&fallback};

} // namespace

void setusermessages(usermessages *sink)
{
    current.store(sink != nullptr ? sink : &fallback);
}

void showusermessage(const char *text)
{
    current.load()->show(text);
}
