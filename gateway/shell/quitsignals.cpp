#include "gateway/shell/quitsignals.h"

#include "common/process.h"

#include <QSocketNotifier>

#include <sys/socket.h>
#include <unistd.h>

namespace {

int pipeends[2] = {-1, -1};

void onrequest()
{
    char byte = 1;
    // Async-signal-safe; a full pipe already holds a pending request.
    ssize_t ignored = ::write(pipeends[0], &byte, 1);
    (void)ignored;
}

} // namespace

quitsignals::quitsignals(QObject *parent) : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pipeends) != 0)
        return;
    notifier = new QSocketNotifier(pipeends[1], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        char drain[16];
        while (::read(pipeends[1], drain, sizeof drain) > 0) {
        }
        emit requested();
    });
    process::onquitrequest(onrequest);
}

quitsignals::~quitsignals()
{
    process::defaultquitrequests();
    delete notifier;
    notifier = nullptr;
    for (int &fd : pipeends)
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
}
