/*
 * Keeps a token's accounts, unlock code, business systems, proxy and clock in memory and mirrors
 * them in small text files. load must come first, since it sets the directory that the writers
 * use; the methods that change state then save it themselves. PINs and the unlock code share one
 * salted hash, with counters that are saved after a wrong try so that a restart does not reset
 * them. choose and setproxy first build both settings blocks, so a selection or proxy that does
 * not fit is refused.
 */
#include "softtoken/store/tokenstate.h"

#include "softtoken/store/settingsblock.h"

#include "common/bytecursor.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <type_traits>

namespace {

namespace fs = std::filesystem;

std::string tohex(const unsigned char *p, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s.push_back(digits[p[i] >> 4]);
        s.push_back(digits[p[i] & 15]);
    }
    return s;
}

// A whole decimal value with an optional minus sign, within [-max, max]; anything else
// leaves out as it was.
template <class T> void readnumber(std::string_view text, T &out, uint64_t max)
{
    bytecursor rest(text);
    const bool negative = rest.literal("-");
    uint64_t magnitude = 0;
    // The number must fill the whole text, and a minus sign is refused for unsigned types: "12x"
    // is ignored, and so is "-1" for chosen.
    if (!rest.decimal(magnitude, max) || !rest.empty() || (negative && !std::is_signed_v<T>))
        return;
    out = negative ? static_cast<T>(-static_cast<long long>(magnitude)) : static_cast<T>(magnitude);
}

// Takes two digits at a time, so an odd digit left at the end makes the result false: "abc" fails.
// On failure out may hold the bytes decoded so far; an empty string decodes to no bytes and
// succeeds.
bool fromhex(std::string_view h, std::string &out)
{
    out.clear();
    bytecursor rest(h);
    bytecursor pair;
    while (rest.bytes(2, pair)) {
        uint64_t value = 0;
        if (!pair.hexadecimal(value) || !pair.empty())
            return false;
        out.push_back(static_cast<char>(value));
    }
    return rest.empty();
}

// Hashes the decoded salt bytes, not their hex text, followed by the PIN. An empty result means
// failure, and callers must test for it before storing or comparing.
std::string pinhash(const std::string &salthex, std::string_view pin)
{
    std::string salt;
    if (!fromhex(salthex, salt))
        return {};
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1 &&
              EVP_DigestUpdate(ctx, salt.data(), salt.size()) == 1 &&
              EVP_DigestUpdate(ctx, pin.data(), pin.size()) == 1 && EVP_DigestFinal_ex(ctx, md, &len) == 1;
    EVP_MD_CTX_free(ctx);
    return ok ? tohex(md, len) : std::string();
}

// Values in token.conf may hold any byte but a line end; these are escaped.
std::string escapevalue(const std::string &v)
{
    std::string s;
    for (char c : v) {
        if (c == '\\')
            s += "\\\\";
        else if (c == '\n')
            s += "\\n";
        else if (c == '\r')
            s += "\\r";
        else
            s.push_back(c);
    }
    return s;
}

// Reverses escapevalue: backslash and n give a line feed, backslash and r a carriage return, and
// any other escaped byte stands for itself, so two backslashes give one. A lone backslash at the
// end is kept.
std::string unescapevalue(std::string_view v)
{
    std::string s;
    bytecursor rest(v);
    uint8_t c = 0, next = 0;
    while (rest.u8(c)) {
        if (c == '\\' && rest.u8(next))
            s.push_back(next == 'n' ? '\n' : next == 'r' ? '\r' : static_cast<char>(next));
        else
            s.push_back(static_cast<char>(c));
    }
    return s;
}

} // namespace

// Gives an empty string when the generator fails, so callers test for that before using the value;
// n = 16 gives 32 characters.
std::string randomhex(size_t n)
{
    std::string bytes(n, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), static_cast<int>(n)) != 1)
        return {};
    return tohex(reinterpret_cast<const unsigned char *>(bytes.data()), n);
}

bool writefileatomic(const std::string &path, std::string_view data, bool secret)
{
    // The temporary file lies beside the target, so the rename stays within one file system and
    // replaces the old file in one step. If writing fails, the old file is untouched.
    std::string tmp = path + ".tmp";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        if (!f)
            return false;
        // The mode is set while the file is still empty, before any secret byte is written. The
        // rename carries it over to the target.
        if (secret)
            ::chmod(tmp.c_str(), 0600);
        f.write(data.data(), static_cast<std::streamsize>(data.size()));
        // Flushing brings write errors to light here; the end of the block closes the file before
        // it is renamed.
        if (!f.flush())
            return false;
    }
    std::error_code ec;
    fs::rename(tmp, path, ec);
    return !ec;
}

bool readfile(const std::string &path, std::string &out)
{
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return false;
    std::stringstream s;
    s << f.rdbuf();
    out = s.str();
    return true;
}

bool tokendevicestate::load(const std::string &d, std::string &error)
{
    dir = d;
    std::string conf;
    if (!readfile(dir + "/token.conf", conf)) {
        error = "no token.conf in " + dir;
        return false;
    }
    bytecursor lines{std::string_view(conf)};
    while (!lines.empty()) {
        bytecursor line = lines.field('\n');
        bytecursor name;
        // A line without '=' is skipped, and an unknown key is ignored. A key that does not appear
        // leaves its member as it was.
        if (!line.until('=', name))
            continue;
        const std::string_view key = name.text();
        std::string value = unescapevalue(line.text());
        if (key == "serial") serial = value;
        else if (key == "devcfg") devcfg = value;
        else if (key == "buildid") buildid = value;
        else if (key == "rnginitdate") rnginitdate = value;
        else if (key == "sid0") sid0 = value;
        else if (key == "chosen") readnumber(value, chosen, 1000000);
        else if (key == "proxy") proxy = value;
        else if (key == "clockdelta") readnumber(value, clockdelta, INT64_MAX);
        else if (key == "clockoffset") readnumber(value, offset, 128);
        else if (key == "clockset") clockset = value == "1";
        else if (key == "puksalt") puksalt = value;
        else if (key == "pukhash") pukhash = value;
        else if (key == "pukfails") readnumber(value, pukfails, 1000000);
    }
    if (sid0.empty() || sid0.size() > 34) {
        error = "token.conf lacks a usable sid0";
        return false;
    }
    accounts.clear();
    std::string acc;
    // A missing file just means no accounts yet, as during provisioning.
    if (readfile(dir + "/accounts", acc)) {
        std::istringstream ain(acc);
        tokenaccount a;
        int locked = 0;
        // Fields are split at white space, so an empty salt or hash would shift the rest; setpin
        // refuses to store one. Reading stops at the first line that does not fit.
        while (ain >> a.number >> a.salt >> a.hash >> a.fails >> locked) {
            a.locked = locked != 0;
            accounts.push_back(a);
        }
    }
    systems.clear();
    // A record's file number is its position plus one, so reading ends at the first missing or
    // unreadable number, and later files are not loaded.
    for (size_t n = 1; n <= SYSTEMS_MAX; ++n) {
        std::string text;
        bsrecord r;
        if (!readfile(dir + "/systems/" + std::to_string(n) + ".txt", text) || !parsebsrecord(text, r))
            break;
        systems.push_back(r);
    }
    // Fewer records than expected may have loaded; a number past the end falls back to none
    // chosen.
    if (chosen > systems.size())
        chosen = 0;
    if (!certs.load(dir + "/certs")) {
        error = "cannot use " + dir + "/certs";
        return false;
    }
    (void)readfile(dir + "/client.pem", clientcertpem);
    (void)readfile(dir + "/client.key", clientkeypem);
    return true;
}

// The salt and hash need no escaping because they are hex. The two files are replaced one after
// the other, token.conf first, and accounts is not written if that fails.
bool tokendevicestate::save()
{
    std::ostringstream conf;
    conf << "serial=" << escapevalue(serial) << "\n"
         << "devcfg=" << escapevalue(devcfg) << "\n"
         << "buildid=" << escapevalue(buildid) << "\n"
         << "rnginitdate=" << escapevalue(rnginitdate) << "\n"
         << "sid0=" << escapevalue(sid0) << "\n"
         << "chosen=" << chosen << "\n"
         << "proxy=" << escapevalue(proxy) << "\n"
         << "clockdelta=" << clockdelta << "\n"
         << "clockoffset=" << offset << "\n"
         << "clockset=" << (clockset ? 1 : 0) << "\n"
         << "puksalt=" << puksalt << "\n"
         << "pukhash=" << pukhash << "\n"
         << "pukfails=" << pukfails << "\n";
    std::ostringstream acc;
    for (const tokenaccount &a : accounts)
        acc << a.number << " " << a.salt << " " << a.hash << " " << a.fails << " " << (a.locked ? 1 : 0) << "\n";
    return writefileatomic(dir + "/token.conf", conf.str()) && writefileatomic(dir + "/accounts", acc.str(), true);
}

const tokenaccount *tokendevicestate::findaccount(int account) const
{
    for (const tokenaccount &a : accounts)
        if (a.number == account)
            return &a;
    return nullptr;
}

// A locked account is refused before the PIN is hashed, so even the right PIN fails until unlock,
// setpin or the unlock code clears it. The count is kept per account.
int tokendevicestate::login(int account, std::string_view pin)
{
    for (tokenaccount &a : accounts) {
        if (a.number != account)
            continue;
        if (a.locked)
            return LOGIN_LOCKED;
        std::string h = pinhash(a.salt, pin);
        // CRYPTO_memcmp takes the same time wherever the hashes differ. The empty test keeps a
        // failed hash from matching an empty stored one.
        bool right = !h.empty() && h.size() == a.hash.size() && CRYPTO_memcmp(h.data(), a.hash.data(), h.size()) == 0;
        if (right) {
            // The file is rewritten only when there is a count to clear.
            if (a.fails != 0) {
                a.fails = 0;
                (void)save();
            }
            return LOGIN_OK;
        }
        ++a.fails;
        // With PIN_TRIES at 5, the fifth wrong PIN in a row raises fails from 4 to 5, locks the
        // account and already answers LOGIN_LOCKED.
        if (a.fails >= PIN_TRIES)
            a.locked = true;
        (void)save();
        return a.locked ? LOGIN_LOCKED : LOGIN_WRONG_PIN;
    }
    return LOGIN_NO_ACCOUNT;
}

bool tokendevicestate::setpin(int account, std::string_view pin)
{
    if (account < 1 || account > ACCOUNT_COUNT)
        return false;
    tokenaccount fresh;
    fresh.number = account;
    fresh.salt = randomhex(16);
    fresh.hash = pinhash(fresh.salt, pin);
    if (fresh.salt.empty() || fresh.hash.empty())
        return false;
    for (tokenaccount &a : accounts)
        if (a.number == account) {
            // The fresh entry has a new salt, no failures and no lock, so replacing the old one
            // also unlocks the account.
            a = fresh;
            return save();
        }
    accounts.push_back(fresh);
    return save();
}

// Clears the count along with the lock, or the next wrong PIN would lock the account again at
// once. The PIN stays the same.
bool tokendevicestate::unlock(int account)
{
    for (tokenaccount &a : accounts)
        if (a.number == account) {
            a.fails = 0;
            a.locked = false;
            return save();
        }
    return false;
}

bool validpin(std::string_view pin)
{
    if (pin.size() < 4 || pin.size() > 16)
        return false;
    for (char c : pin)
        if (c < '0' || c > '9')
            return false;
    return true;
}

bool tokendevicestate::setpuk(std::string_view puk)
{
    puksalt = randomhex(16);
    pukhash = pinhash(puksalt, puk);
    pukfails = 0;
    return !puksalt.empty() && !pukhash.empty() && save();
}

// With no code set, or with the tries used up, the answer is blocked before anything is hashed.
// The tenth wrong code already answers UNLOCK_PUK_BLOCKED.
int tokendevicestate::unlockwithpuk(int account, std::string_view puk, std::string_view newpin)
{
    if (pukhash.empty() || pukfails >= PUK_TRIES)
        return UNLOCK_PUK_BLOCKED;
    std::string h = pinhash(puksalt, puk);
    bool right = !h.empty() && h.size() == pukhash.size() && CRYPTO_memcmp(h.data(), pukhash.data(), h.size()) == 0;
    if (!right) {
        ++pukfails;
        (void)save();
        return pukfails >= PUK_TRIES ? UNLOCK_PUK_BLOCKED : UNLOCK_WRONG_PUK;
    }
    // The code was right but the request was not: neither the PIN nor the count of wrong codes
    // changes.
    if (findaccount(account) == nullptr || !validpin(newpin))
        return UNLOCK_BAD_PIN;
    // Cleared before setpin, whose save writes this count together with the new PIN.
    pukfails = 0;
    return setpin(account, newpin) ? UNLOCK_OK : UNLOCK_BAD_PIN;
}

bool tokendevicestate::savesystem(size_t n, const bsrecord &r)
{
    std::error_code ec;
    fs::create_directories(dir + "/systems", ec);
    return writefileatomic(dir + "/systems/" + std::to_string(n) + ".txt", formatbsrecord(r));
}

int tokendevicestate::addsystem(std::string_view text)
{
    bsrecord r;
    if (!parsebsrecord(text, r))
        return BS_FORMAT;
    // A record of a known name keeps its number, so chosen still points to it, and this works even
    // when the list is full. An identical record is not written again.
    for (size_t i = 0; i < systems.size(); ++i) {
        if (systems[i].name != r.name)
            continue;
        if (systems[i] == r)
            return BS_DUPLICATE;
        // The file is written before the list changes, so a failed write leaves the record in
        // memory as it was.
        if (!savesystem(i + 1, r))
            return BS_STORE_FAILED;
        systems[i] = r;
        return BS_INSTALLED;
    }
    if (systems.size() >= SYSTEMS_MAX || !savesystem(systems.size() + 1, r))
        return BS_STORE_FAILED;
    systems.push_back(r);
    return BS_INSTALLED;
}

bool tokendevicestate::choose(size_t n)
{
    if (n < 1 || n > systems.size())
        return false;
    // gateblock and auxblock read chosen, so it is set for the trial and put back if either block
    // does not fit.
    size_t old = chosen;
    chosen = n;
    std::vector<uint8_t> g, a;
    if (!gateblock(g) || !auxblock(a)) {
        chosen = old;
        return false;
    }
    return save();
}

const bsrecord *tokendevicestate::chosensystem() const
{
    return chosen >= 1 && chosen <= systems.size() ? &systems[chosen - 1] : nullptr;
}

bool tokendevicestate::gateblock(std::vector<uint8_t> &out) const
{
    std::vector<settingsentry> e;
    if (const bsrecord *r = chosensystem()) {
        e.push_back({ST_GATE_HOST, r->gatehost});
        e.push_back({ST_LOCAL_ADDRESS, r->gateurl});
    }
    // Always present: a block without it would leave the gateway's old proxy in force.
    e.push_back({ST_PROXY, proxy});
    return encodesettings(e, out);
}

// Uses the same entry types as gateblock, with the auxiliary host and address as values. Without a
// chosen system that has them, the block holds only the proxy.
bool tokendevicestate::auxblock(std::vector<uint8_t> &out) const
{
    std::vector<settingsentry> e;
    const bsrecord *r = chosensystem();
    if (r != nullptr && r->hasaux()) {
        e.push_back({ST_GATE_HOST, r->auxhost});
        e.push_back({ST_LOCAL_ADDRESS, r->auxurl});
    }
    e.push_back({ST_PROXY, proxy});
    return encodesettings(e, out);
}

bool tokendevicestate::setproxy(const std::string &text)
{
    // The explicit length 3 is needed: without it the string would end at the zero byte, and that
    // byte would not be searched for.
    if (text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
        return false;
    std::string old = proxy;
    proxy = text;
    std::vector<uint8_t> g, a;
    // The new proxy must fit beside the chosen system in both blocks. The old one returns if
    // either does not fit or the save fails.
    if (!gateblock(g) || !auxblock(a) || !save()) {
        proxy = old;
        return false;
    }
    return true;
}

void tokendevicestate::setclock(uint32_t unixtime, int8_t offsethours)
{
    // Only the difference is kept, so the card's time runs on with the host's clock: a card time
    // of 1000 at host time 940 stores 60, and at host time 950 cardtime gives 1010.
    clockdelta = static_cast<long long>(unixtime) - static_cast<long long>(std::time(nullptr));
    offset = offsethours;
    clockset = true;
    (void)save();
}

std::time_t tokendevicestate::cardtime() const
{
    return std::time(nullptr) + static_cast<std::time_t>(clockdelta);
}
