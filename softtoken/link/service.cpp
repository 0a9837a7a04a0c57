/*
 * Runs the simulated card: it connects to the reader driver, answers its messages and carries out
 * commands from the control socket. run polls both descriptors; a link message goes through
 * handlemessage to handlecommand and the card, a control line to control. Both are handled in turn
 * on one thread, so a control command never lands in the middle of a card command. Only the PC/SC
 * reset runs on a thread of its own. pulled and nextattempt tell run whether and when to connect
 * again.
 */
#include "softtoken/link/service.h"

#include "common/bytecursor.h"

#include "softtoken/link/pcscreset.h"
#include "softtoken/store/tokenstate.h"

#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sstream>
#include <thread>
#include <vector>

namespace {

// Offers T=1 only: TS direct convention; T0 = TD1 follows, 4 historical bytes; TD1 = TD2
// follows, T=1; TD2 = TA3 and TB3 follow, T=1; TA3 = IFSC 254; TB3 = BWI 4, CWI 5;
// historical bytes "KRVX"; TCK (required when T=1 is offered) makes the XOR of T0..TCK zero.
constexpr uint8_t ATR_BODY[] = {0x3B, 0x84, 0x81, 0x31, 0xFE, 0x45, 'K', 'R', 'V', 'X'};

// Appends TCK at compile time, so it follows changes to ATR_BODY. TS at index 0 stays out of the
// sum: 84 ^ 81 ^ 31 ^ FE ^ 45 gives 8F, and the four letters turn that into 98.
struct atrbytes {
    uint8_t bytes[sizeof ATR_BODY + 1];
    constexpr atrbytes() : bytes{}
    {
        uint8_t tck = 0;
        for (size_t i = 0; i < sizeof ATR_BODY; ++i) {
            bytes[i] = ATR_BODY[i];
            if (i > 0)
                tck ^= ATR_BODY[i];
        }
        bytes[sizeof ATR_BODY] = tck;
    }
};
constexpr atrbytes ATR;

// How long to wait before connecting again to a driver that is not listening (yet).
constexpr auto RETRY = std::chrono::milliseconds(100);

std::string hex(const uint8_t *p, size_t n)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s.push_back(digits[p[i] >> 4]);
        s.push_back(digits[p[i] & 15]);
    }
    return s;
}

// An instruction given as hexadecimal ("11", "0x7B") or "any". False when neither.
bool parseins(const std::string &word, bool &any, uint8_t &ins)
{
    if (word == "any") {
        any = true;
        ins = 0;
        return true;
    }
    any = false;
    bytecursor text(word);
    uint64_t v = 0;
    (void)text.literalnocase("0x"); // the prefix is optional
    // The whole word must be a number up to 0xFF, so the cast loses nothing and "7Bx" is refused.
    if (!text.hexadecimal(v, 0xFF) || !text.empty())
        return false;
    ins = static_cast<uint8_t>(v);
    return true;
}

bool parseuint(const std::string &word, unsigned long max, unsigned long &v)
{
    bytecursor text(word);
    uint64_t value = 0;
    if (!text.decimal(value, max) || !text.empty())
        return false;
    v = static_cast<unsigned long>(value);
    return true;
}

} // namespace

tokenservice::tokenservice(tokencard &c, const serviceoptions &options) : card(c), opts(options) {}

int tokenservice::run()
{
    if (!opts.controlpath.empty() && !ctl.open(opts.controlpath)) {
        std::fprintf(stderr, "softtoken: cannot open the control socket %s\n", opts.controlpath.c_str());
        return 1;
    }
    std::thread resetter;
    std::atomic<bool> resetdone{true};
    while (running) {
        auto now = clock::now();
        if (!link.isopen() && !pulled && now >= nextattempt) {
            // A new link counts as unpowered until the driver asks for the ATR.
            powered = false;
            if (!link.open(opts.port))
                nextattempt = now + RETRY;
        }
        pollfd fds[2];
        nfds_t n = 0;
        if (link.isopen())
            fds[n++] = {link.descriptor(), POLLIN, 0};
        if (ctl.descriptor() >= 0)
            fds[n++] = {ctl.descriptor(), POLLIN, 0};
        // While a connection is being retried the wait is only RETRY, so the next attempt is not
        // held up; otherwise 200 ms bounds how long a change of running goes unnoticed.
        int timeout = link.isopen() || pulled ? 200 : static_cast<int>(RETRY.count());
        int r = ::poll(fds, n, timeout);
        if (r < 0)
            continue; // EINTR: a signal may have asked us to stop
        if (link.isopen()) {
            // The result is looked at only after the loop below, so messages already received are
            // handled first while the link is open.
            bool broken = link.pump() < 0;
            const uint8_t *msg;
            size_t len;
            // isopen is tested each time because handling a message can close the link, as a drop
            // fault does.
            while (link.isopen() && link.next(msg, len))
                handlemessage(msg, len);
            if (broken || !link.isopen())
                nextattempt = clock::now() + RETRY;
        }
        // Done on every pass, whether or not poll reported the listener: it is non-blocking, so
        // serve returns at once when no client waits.
        if (ctl.descriptor() >= 0) {
            ctl.serve([&](const std::string &line) {
                if (line == "reset" && !opts.readername.empty()) {
                    if (!resetdone)
                        return std::string("error a reset is already under way");
                    // The earlier thread has done its work but is still joinable, and assigning
                    // over a joinable std::thread would terminate the program.
                    if (resetter.joinable())
                        resetter.join();
                    resetdone = false;
                    // pcscresetcard blocks while the driver needs answers from this very loop, so
                    // it cannot run here. The "ok" below therefore means that the reset was
                    // started, not that it succeeded.
                    resetter = std::thread([this, &resetdone] {
                        long rv = pcscresetcard(opts.readername);
                        if (rv != 0)
                            std::fprintf(stderr, "softtoken: reset through PC/SC failed: 0x%lX\n", rv);
                        resetdone = true;
                    });
                    return std::string("ok");
                }
                return control(line);
            });
        }
    }
    if (resetter.joinable())
        resetter.join();
    link.close();
    return 0;
}

void tokenservice::handlemessage(const uint8_t *msg, size_t len)
{
    // Length alone tells the two kinds apart: one byte is a control code, anything else a command.
    // The ATR request is the one control that gets an answer.
    if (len == 1) {
        switch (msg[0]) {
        case VPCD_CTRL_OFF:
        case VPCD_CTRL_ON:
        case VPCD_CTRL_RESET:
            card.reset();
            break;
        case VPCD_CTRL_ATR:
            powered = true;
            (void)link.send(ATR.bytes, sizeof ATR.bytes);
            break;
        default:
            break; // unknown controls expect no answer
        }
        return;
    }
    handlecommand(msg, len);
}

void tokenservice::handlecommand(const uint8_t *msg, size_t len)
{
    // Byte 1 is the instruction; a message too short to have one counts as 0. The fault is taken
    // before the card is called, so a faulted command never reaches it and changes none of its
    // state.
    faultaction f = faults.take(len >= 2 ? msg[1] : 0);
    switch (f.kind) {
    case faultkind::drop:
        // The driver waits for a reply without a time limit, so "no reply" must end the
        // link; the card comes straight back, as after a glitch on the wire.
        link.close();
        nextattempt = clock::now();
        return;
    case faultkind::cut: {
        uint8_t one = 0x6F;
        (void)link.send(&one, 1);
        return;
    }
    case faultkind::result: {
        uint8_t sw[2] = {0x6F, f.result};
        (void)link.send(sw, 2);
        return;
    }
    case faultkind::none:
        break;
    }
    size_t n = card.transmit(msg, len, reply);
    // Both directions count, and the sleep comes before the reply so that the driver sees the
    // delay.
    linkdelay(len + n);
    (void)link.send(reply, n);
}

void tokenservice::linkdelay(size_t bytes)
{
    if (!opts.linkmodel)
        return;
    // 100 bytes at 10000 bytes per second with 2000 us overhead take 0.01 + 0.002 = 0.012 s. The
    // rate must not be zero; the link command refuses that value.
    double seconds = static_cast<double>(bytes) / opts.linkrate + opts.linkoverheadus * 1e-6;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

std::string tokenservice::status()
{
    const cardcounters &c = card.counters();
    std::ostringstream s;
    // last shows at most the header in hex, then the full length: a 20-byte command prints 16
    // digits and "/20".
    s << "ok mode=" << (card.updatemode() ? "update" : "normal") << " present=" << (link.isopen() ? 1 : 0)
      << " powered=" << (powered ? 1 : 0) << " loggedin=" << (card.loggedin() ? 1 : 0) << " pings=" << c.pings << " handshakes=" << card.handshakes()
      << " commands=" << c.commands << " refused=" << c.refused << " resets=" << c.resets
      << " last=" << hex(c.lastheader, c.lastlen < TOKEN_HEADER ? c.lastlen : TOKEN_HEADER) << "/" << c.lastlen;
    return s.str();
}

std::string tokenservice::faultcommand(const std::string &args)
{
    std::istringstream in(args);
    std::string kind, insword, a, b;
    in >> kind >> insword >> a >> b;
    if (kind == "clear") {
        faults.clear();
        return "ok";
    }
    bool any = false;
    uint8_t ins = 0;
    if (!parseins(insword, any, ins))
        return "error usage: fault result|cut|drop <ins hex|any> ...";
    // Without a count the fault hits one command. "result 7B 5 3" answers the next three 7B
    // commands with 6F 05; "drop any 0" goes on dropping until cleared.
    unsigned long result = 0, count = 1;
    if (kind == "result") {
        if (!parseuint(a, 255, result) || (!b.empty() && !parseuint(b, 1000000, count)))
            return "error usage: fault result <ins> <result 0-255> [count, 0 = until cleared]";
        faults.set(faultkind::result, any, ins, static_cast<uint8_t>(result), static_cast<unsigned>(count));
        return "ok";
    }
    faultkind k = kind == "cut" ? faultkind::cut : kind == "drop" ? faultkind::drop : faultkind::none;
    if (k == faultkind::none || (!a.empty() && !parseuint(a, 1000000, count)))
        return "error usage: fault cut|drop <ins> [count, 0 = until cleared]";
    faults.set(k, any, ins, 0, static_cast<unsigned>(count));
    return "ok";
}

std::string tokenservice::control(const std::string &line)
{
    std::istringstream in(line);
    std::string word;
    in >> word;
    // rest keeps the space after the word; the stream-based parsers skip it, while unlock has to
    // strip it itself.
    std::string rest;
    std::getline(in, rest);
    const cardcounters &c = card.counters();
    if (word == "ping")
        return "ok";
    if (word == "status")
        return status();
    if (word == "pings")
        return "ok " + std::to_string(c.pings);
    if (word == "handshakes")
        return "ok " + std::to_string(card.handshakes());
    if (word == "resets")
        return "ok " + std::to_string(c.resets);
    if (word == "mode")
        return card.updatemode() ? "ok update" : "ok normal";
    if (word == "last")
        return "ok " + hex(c.lastheader, c.lastlen < TOKEN_HEADER ? c.lastlen : TOKEN_HEADER) + " " +
               std::to_string(c.lastlen);
    if (word == "fault")
        return faultcommand(rest);
    if (word == "pull") {
        // Needed along with closing the link, or run would connect again at its next attempt;
        // insert clears it.
        pulled = true;
        link.close();
        card.poweroff();
        return "ok";
    }
    if (word == "clock") {
        tokendevicestate *st = card.devicestate();
        if (st == nullptr || !st->clockknown())
            return "error the host has not told the card its clock";
        return "ok " + std::to_string(static_cast<long long>(st->cardtime())) + " " + std::to_string(st->clockoffset());
    }
    if (word == "loggedin")
        return card.loggedin() ? "ok 1" : "ok 0";
    if (word == "firmware-done") {
        card.leaveupdate();
        return "ok";
    }
    if (word == "unlock") {
        unsigned long account = 0;
        std::string a = rest.substr(rest.find_first_not_of(' ') == std::string::npos ? rest.size() : rest.find_first_not_of(' '));
        // parseuint only caps the number at 5; the result of unlock decides whether the account is
        // accepted.
        if (card.devicestate() == nullptr || !parseuint(a, 5, account) || !card.devicestate()->unlock(static_cast<int>(account)))
            return "error usage: unlock <account 1-5>";
        return "ok";
    }
    if (word == "insert") {
        pulled = false;
        nextattempt = clock::now();
        return "ok";
    }
    if (word == "reset") {
        // Without a reader name the card cannot ask pcscd; a quick removal and insertion
        // is the nearest the reader's users can see.
        card.reset();
        link.close();
        nextattempt = clock::now();
        return "ok";
    }
    if (word == "link") {
        std::istringstream args(rest);
        std::string mode;
        args >> mode;
        if (mode == "direct") {
            opts.linkmodel = false;
            return "ok";
        }
        unsigned long rate = 0, overhead = 0;
        std::string r1, r2;
        args >> r1 >> r2;
        // The values are parsed into locals first, so a bad line leaves the current model as it
        // was. A zero rate is refused because linkdelay divides by it.
        if (mode == "model" && parseuint(r1, 1000000000, rate) && rate > 0 && parseuint(r2, 1000000, overhead)) {
            opts.linkmodel = true;
            opts.linkrate = static_cast<double>(rate);
            opts.linkoverheadus = static_cast<unsigned>(overhead);
            return "ok";
        }
        return "error usage: link direct | link model <bytes per second> <overhead us>";
    }
    if (word == "quit") {
        // run leaves its loop only after the current pass, so the "ok" is still sent to the
        // client.
        running = false;
        return "ok";
    }
    return "error unknown command";
}
