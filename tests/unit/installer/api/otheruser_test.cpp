// The installer's check of whose server it reached, against a real program of another
// user: Linux only, since it forks and changes its uid to play that user.
#include "installer/api/framing.h"
#include "installer/api/lumekotlsfailure.h"
#include "installer/api/lumekotlstransport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A program of another user that listened on the port first (it accepts and records what
// arrives): the transport refuses it before anything is sent.
TEST(Transport, AnotherUsersServerReceivesNothing)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to listen as another uid";
    constexpr uid_t STRANGER = 65534;
    int ready[2], report[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(report), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        ::close(report[0]);
        if (::setresgid(STRANGER, STRANGER, STRANGER) != 0 || ::setresuid(STRANGER, STRANGER, STRANGER) != 0)
            ::_exit(2);
        int lfd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof sa;
        if (::bind(lfd, reinterpret_cast<sockaddr *>(&sa), len) != 0 || ::listen(lfd, 1) != 0 ||
            ::getsockname(lfd, reinterpret_cast<sockaddr *>(&sa), &len) != 0)
            ::_exit(3);
        if (::write(ready[1], &sa.sin_port, sizeof sa.sin_port) != sizeof sa.sin_port)
            ::_exit(4);
        int s = ::accept(lfd, nullptr, nullptr);
        long total = 0;
        char buffer[4096];
        for (ssize_t n; s >= 0 && (n = ::read(s, buffer, sizeof buffer)) > 0;)
            total += n;
        ::_exit(::write(report[1], &total, sizeof total) == sizeof total ? 0 : 5);
    }
    ::close(ready[1]);
    ::close(report[1]);
    uint16_t port = 0;
    ASSERT_EQ(::read(ready[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));
    try {
        LumekoTlsTransport transport("127.0.0.1", ntohs(port));
        transport.Send(buildrequest("SID", "user=1&pin=1234&id=LOGIN"));
        ADD_FAILURE() << "the transport talked to another user's program";
    } catch (const LumekoTlsFailure &e) {
        EXPECT_STREQ(e.what(), TRANSPORT_FOREIGN_SERVER);
    }
    long received = -1;
    EXPECT_EQ(::read(report[0], &received, sizeof received), static_cast<ssize_t>(sizeof received));
    EXPECT_EQ(received, 0) << "bytes reached the other user's program";
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_EQ(status, 0);
    ::close(ready[0]);
    ::close(report[0]);
}

} // namespace
