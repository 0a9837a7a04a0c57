// The guard's two readers of outside text: request heads as the cross-site policy judges
// them, and /proc/net/tcp{,6} lines as the peer-owner fallback reads them. Faults it finds:
// crashes, reads outside the input (sanitizers), and a cross-site verdict other than pass or 403.
//
// Input: byte 0 picks the reader (even: /proc/net/tcp lines, odd: a request head); the
// rest is the text.
#include "common/posix/peerlookup.h"
#include "gateway/engine/requestguard.h"
#include "gateway/http/httpheader.h"

#include <arpa/inet.h>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    std::string_view text(reinterpret_cast<const char *>(data + 1), size - 1);
    if (data[0] % 2 == 0) {
        // The quads of the usual lines: peer 127.0.0.1:40000, us 127.0.0.1:28016 (tcp, and
        // tcp6 with IPv4-mapped addresses), and the same over [::1] (tcp6).
        const peerquad q = ipv4quad(htonl(INADDR_LOOPBACK), htons(28016), htonl(INADDR_LOOPBACK), htons(40000));
        peerquad q6 = q;
        q6.family = AF_INET6;
        q6.localaddr[0] = q6.peeraddr[0] = 0;
        q6.localaddr[3] = q6.peeraddr[3] = htonl(1);
        while (!text.empty()) {
            std::size_t n = text.find('\n');
            uid_t uid = 0;
            (void)peeruidline(text.substr(0, n), q, uid);
            (void)peeruidline(text.substr(0, n), q6, uid);
            text.remove_prefix(n == std::string_view::npos ? text.size() : n + 1);
        }
        return 0;
    }
    httphead head;
    httpfields fields;
    if (readrequesthead(text.data(), text.size(), head, &fields) == httpresult::DONE) {
        std::string_view method = text.substr(0, head.methodlen);
        std::string_view target = text.substr(head.targetpos, head.targetlen);
        int verdict = crosssiterefusal(method, fields, "http://localhost:28016");
        if (verdict != 0 && verdict != 403)
            std::abort();
        (void)guardrequest(method, target, fields, target.substr(0, 12) == "/lumekolocal");
    }
    return 0;
}
