#include "scriptedchannel.h"

#include "common/netio.h"
#include "common/wakeup.h"

#include <cstring>

scriptedchannel::scriptedchannel(int secure_) : secure(secure_), wakefd(wakeup::create()) {}

scriptedchannel::~scriptedchannel()
{
    netio::closefd(wakefd);
}

void scriptedchannel::wake()
{
    wakeup::signal(wakefd);
}

void scriptedchannel::script(std::vector<std::string> pieces, bool endafter, std::size_t requestbytes)
{
    std::lock_guard<std::mutex> g(lock);
    replies.push_back({std::move(pieces), endafter, requestbytes});
    wake();
}

void scriptedchannel::hold(bool on)
{
    std::lock_guard<std::mutex> g(lock);
    held = on;
}

void scriptedchannel::release()
{
    std::lock_guard<std::mutex> g(lock);
    // The flag stays set until a reply starts, so a release made before the request arrives is not
    // lost, but two in a row count as one.
    releasewanted = true;
    wake();
}

void scriptedchannel::setidle(bool on)
{
    std::lock_guard<std::mutex> g(lock);
    idle = on;
}

void scriptedchannel::setfailed(bool on)
{
    std::lock_guard<std::mutex> g(lock);
    failed = on;
}

void scriptedchannel::settakelimit(int bytes)
{
    std::lock_guard<std::mutex> g(lock);
    takelimit = bytes;
}

std::string scriptedchannel::received()
{
    std::lock_guard<std::mutex> g(lock);
    return got;
}

std::vector<std::size_t> scriptedchannel::writtenends()
{
    std::lock_guard<std::mutex> g(lock);
    return ends;
}

void scriptedchannel::requestwritten()
{
    std::lock_guard<std::mutex> g(lock);
    ends.push_back(got.size());
}

int scriptedchannel::opens()
{
    std::lock_guard<std::mutex> g(lock);
    return opencount;
}

int scriptedchannel::resets(int force)
{
    std::lock_guard<std::mutex> g(lock);
    return resetcount[force ? 1 : 0];
}

void scriptedchannel::clearcounts()
{
    std::lock_guard<std::mutex> g(lock);
    opencount = resetcount[0] = resetcount[1] = 0;
    ends.clear();
}

void scriptedchannel::open(int newid)
{
    std::lock_guard<std::mutex> g(lock);
    id = newid;
    ++opencount;
    ended = endpending = false;
}

void scriptedchannel::reset(bool force)
{
    std::lock_guard<std::mutex> g(lock);
    ++resetcount[force ? 1 : 0];
    // A forced reset drops unread pieces and counts all bytes so far as answered, so the next
    // reply needs new ones; an unforced reset is only counted.
    if (force) {
        ready.clear();
        answered = got.size();
    }
}

bool scriptedchannel::isidle()
{
    std::lock_guard<std::mutex> g(lock);
    return idle;
}

bool scriptedchannel::isfailed()
{
    std::lock_guard<std::mutex> g(lock);
    return failed;
}

int scriptedchannel::write(const char *data, int len)
{
    std::lock_guard<std::mutex> g(lock);
    if (idle)
        return 0;
    // With takelimit 4 and len 10 this takes 4; a negative limit takes all of len.
    int n = takelimit >= 0 && len > takelimit ? takelimit : len;
    got.append(data, static_cast<std::size_t>(n));
    return n;
}

int scriptedchannel::read(char *buffer, int len)
{
    std::lock_guard<std::mutex> g(lock);
    if (ready.empty() || piecegiven)
        return ended && ready.empty() ? -1 : 0;
    std::string &front = ready.front();
    int n = len < static_cast<int>(front.size()) ? len : static_cast<int>(front.size());
    std::memcpy(buffer, front.data(), static_cast<std::size_t>(n));
    front.erase(0, static_cast<std::size_t>(n));
    // Only a used-up piece ends the cycle's reading: a 10-byte piece read with a 4-byte buffer
    // gives 4, 4 and 2.
    if (front.empty()) {
        ready.pop_front();
        piecegiven = true;
        if (ready.empty() && endpending)
            ended = true;
    }
    return n;
}

// A reply goes out once request bytes have come in since the last one (and, when held,
// once the test released it).
void scriptedchannel::startreply()
{
    if (replies.empty() || got.size() == answered || (held && !releasewanted))
        return;
    if (got.size() - answered < replies.front().requestbytes)
        return;
    releasewanted = false;
    // With requestbytes 20 and 50 bytes unanswered, 30 remain to set off the next reply; with 0
    // all 50 are used up.
    answered += replies.front().requestbytes ? replies.front().requestbytes : got.size() - answered;
    reply r = std::move(replies.front());
    replies.pop_front();
    for (auto &p : r.pieces)
        ready.push_back(std::move(p));
    endpending = r.endafter;
    // A reply without pieces gives read no last piece to end on, so the end is set here.
    if (ready.empty() && endpending)
        ended = true;
}

void scriptedchannel::addfds(socketset &sets)
{
    sets.addread(wakefd);
}

void scriptedchannel::handlefds(socketset &sets)
{
    std::lock_guard<std::mutex> g(lock);
    if (sets.isread(wakefd))
        wakeup::drain(wakefd);
    piecegiven = false;
    if (inuse)
        startreply();
}

bool scriptedchannel::haspending()
{
    std::lock_guard<std::mutex> g(lock);
    // Repeats startreply's conditions, so the two must change together.
    return !ready.empty() || (!replies.empty() && got.size() != answered && (!held || releasewanted) &&
                              got.size() - answered >= replies.front().requestbytes);
}

int scriptedchannel::canread()
{
    std::lock_guard<std::mutex> g(lock);
    if (!ready.empty())
        return piecegiven ? 0 : 1;
    return ended ? -1 : 0;
}

int scriptedchannel::canwrite()
{
    std::lock_guard<std::mutex> g(lock);
    return idle || takelimit != 0 ? 1 : 0;
}
