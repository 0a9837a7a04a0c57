#include "softtoken/link/vpcdlink.h"

#include "common/netio.h"

#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

vpcdlink::~vpcdlink()
{
    close();
}

bool vpcdlink::open(uint16_t port)
{
    close();
    int s = netio::connectblocking(netio::loopback(), port);
    if (s < 0)
        return false;
    netio::setnodelay(s);
    if (!netio::setnonblocking(s)) {
        netio::closefd(s);
        return false;
    }
    fd = s;
    inlen = 0;
    consumed = 0;
    return true;
}

void vpcdlink::close()
{
    netio::closefd(fd);
    inlen = 0;
    consumed = 0;
}

void vpcdlink::compact()
{
    if (consumed == 0)
        return;
    std::memmove(inbuf, inbuf + consumed, inlen - consumed);
    inlen -= consumed;
    consumed = 0;
}

int vpcdlink::pump()
{
    if (fd < 0)
        return -1;
    compact();
    for (;;) {
        if (inlen == sizeof inbuf)
            return 0; // a whole message is waiting; next() frees room
        ssize_t n = netio::recvsome(fd, inbuf + inlen, sizeof inbuf - inlen);
        // The driver writes a command's length and its bytes in two sends; with Nagle on
        // its side, the second waits for our ACK, which the kernel would delay by 40 ms.
        // Acknowledging at once (the flag does not stick, so after every read) makes an
        // exchange take microseconds instead.
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
        if (n == -2)
            return 0;
        if (n <= 0) {
            close();
            return -1;
        }
        inlen += static_cast<size_t>(n);
    }
}

bool vpcdlink::next(const uint8_t *&msg, size_t &len)
{
    size_t avail = inlen - consumed;
    if (avail < 2)
        return false;
    const uint8_t *p = inbuf + consumed;
    size_t size = static_cast<size_t>(p[0]) << 8 | p[1];
    if (avail < 2 + size)
        return false;
    msg = p + 2;
    len = size;
    consumed += 2 + size;
    return true;
}

bool vpcdlink::send(const uint8_t *data, size_t len)
{
    if (fd < 0 || len > VPCD_MESSAGE_MAX)
        return false;
    outbuf[0] = static_cast<uint8_t>(len >> 8);
    outbuf[1] = static_cast<uint8_t>(len & 0xFF);
    if (len > 0)
        std::memcpy(outbuf + 2, data, len);
    // The socket is non-blocking for reading; a reply is written whole, waiting for room
    // if the driver is slow to read (it always reads the whole reply).
    size_t total = 2 + len;
    size_t sent = 0;
    while (sent < total) {
        ssize_t n = ::send(fd, outbuf + sent, total - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The driver always reads a whole reply; wait for room, but never forever.
            struct pollfd pfd = {fd, POLLOUT, 0};
            if (::poll(&pfd, 1, 5000) > 0 && !(pfd.revents & (POLLERR | POLLHUP)))
                continue;
        }
        close();
        return false;
    }
    return true;
}
