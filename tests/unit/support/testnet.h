// Blocking loopback sockets for tests that play the browser, a gate or a misbehaving peer
// against the real code. Sockets are ints as in common/netio.h and are closed with
// netio::closefd; what netio leaves out because no program needs it (a receive limit in
// milliseconds, a reset instead of a close, telling a reset or a refusal from other
// failures) is here, with one back end per system in posix/ and win32/.
#pragma once

#include "common/netio.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace testnet {

// A blocking listener on 127.0.0.1 at a port the system picks; port is set. -1 on failure.
int listenloopback(uint16_t &port, int backlog = 8);

// The next connection on a blocking listener within timeoutms, as a blocking socket whose
// receives give up after 5 s; -1 when none came.
int acceptwithin(int listener, int timeoutms);

// A blocking client of 127.0.0.1:port (or [::1]:port) whose receives give up after
// timeoutms; -1 when the connect failed (lastrefused() tells a refusal).
int connectloopback(uint16_t port, int timeoutms = 5000);
int connectloopback6(uint16_t port, int timeoutms = 5000);

// A client of addr:port (network byte order); -1 with the failure kept for lastrefused().
int connectto(uint32_t addr, uint16_t port);

// Receives on a blocking socket end after timeoutms without a byte.
void setreceivelimit(int fd, int timeoutms);

// One receive on a blocking socket: bytes, 0 at the end of the stream, -1 on failure or when
// the receive limit passed.
netio::iosize receive(int fd, void *buffer, std::size_t len);

// Whether the last failed call of this thread was a reset by the peer, or a refused
// connect.
bool lastreset();
bool lastrefused();

// The system's number for a reset by the peer (ECONNRESET, WSAECONNRESET), as a message
// that shows the number has it.
int resetcode();

// Closes fd with a reset (no orderly end of stream), as a browser that gives up does.
void resetclose(int &fd);

// Whether fd has something to read (or an end or error) within timeoutms.
bool readablewithin(int fd, int timeoutms);

// Two connected non-blocking stream sockets, not inherited (a Unix socket pair where the
// system has one, else a loopback TCP connection). False when none could be had.
bool streampair(int pair[2]);

// 127.0.0.2 in network byte order: a loopback address nothing listens on.
uint32_t otherloopback();

} // namespace testnet
