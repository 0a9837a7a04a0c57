// The token's persistent state, kept in its state directory:
//   token.conf   key=value lines: serial, devcfg, buildid, rnginitdate, sid0, chosen
//                (1-based number of the chosen business system, 0 none), proxy, clockdelta
//                (card time minus host time, seconds), clockoffset (hours), clockset,
//                puksalt, pukhash, pukfails (the unlock code, as the PINs are kept)
//   accounts     one line per account: number, PIN salt, SHA-256 of salt and PIN (hex),
//                wrong PINs in a row, locked (0/1)
//   systems/N.txt  business-system records (softtoken/store/bsrecord.h)
//   certs/       the certificates (softtoken/store/certstore.h)
//   client.pem, client.key   the token's TLS client identity
#pragma once

#include "softtoken/store/bsrecord.h"
#include "softtoken/store/certstore.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

// LOGIN_NO_ACCOUNT: no account of that number (the installer's default, 0, is none); the
// installer reports it as a failed login with its code, not as a wrong PIN.
enum : int { LOGIN_OK = 1, LOGIN_LOCKED = 25, LOGIN_WRONG_PIN = 29, LOGIN_NO_ACCOUNT = 30 };
// The wrong PIN that locks an account: the fifth in a row.
inline constexpr int PIN_TRIES = 5;
inline constexpr int ACCOUNT_COUNT = 5;
// Wrong unlock codes after which the code itself is blocked for good.
inline constexpr int PUK_TRIES = 10;

enum : int { UNLOCK_OK = 1, UNLOCK_WRONG_PUK = 29, UNLOCK_PUK_BLOCKED = 25, UNLOCK_BAD_PIN = 5 };
// A new PIN: 4 to 16 digits.
bool validpin(std::string_view pin);
// Business systems the token keeps.
inline constexpr size_t SYSTEMS_MAX = 16;

// SET_MC_D_ID results besides CERT_ codes 1, 5, 12, 13 (same meanings).
enum : int { BS_INSTALLED = 1, BS_FORMAT = 5, BS_DUPLICATE = 12, BS_STORE_FAILED = 13 };

struct tokenaccount {
    int number = 0;
    std::string salt;  // hex
    std::string hash;  // hex SHA-256(salt bytes || PIN)
    int fails = 0;
    bool locked = false;
};

class tokendevicestate {
public:
    // Reads the state directory. False with a reason when it holds no usable token.
    bool load(const std::string &dir, std::string &error);
    // Writes token.conf and accounts (atomically, each through a temporary file).
    bool save();

    // LOGIN_OK, LOGIN_WRONG_PIN or LOGIN_LOCKED; counts wrong PINs, a right one clears the
    // count. An unknown account answers LOGIN_NO_ACCOUNT and counts nothing.
    int login(int account, std::string_view pin);
    // Sets an account's PIN and unlocks it (provisioning, control socket).
    bool setpin(int account, std::string_view pin);
    bool unlock(int account);
    // The web page's unlock: the token's unlock code (PUK) sets a new PIN for an account
    // and unlocks it. UNLOCK_ codes; wrong codes are counted and PUK_TRIES of them block it.
    int unlockwithpuk(int account, std::string_view puk, std::string_view newpin);
    bool setpuk(std::string_view puk);
    const tokenaccount *findaccount(int account) const;

    // SET_MC_D_ID: installs a record (a record of the same name is replaced). BS_ codes.
    int addsystem(std::string_view text);
    // Chooses system number n (1-based). False when there is none or its settings block
    // would not fit with the current proxy.
    bool choose(size_t n);
    const bsrecord *chosensystem() const;
    const std::vector<bsrecord> &systemlist() const { return systems; }

    // Settings blocks as INS_GET_GATE_SETTINGS / INS_GET_AUX_SETTINGS return them.
    bool gateblock(std::vector<uint8_t> &out) const;
    bool auxblock(std::vector<uint8_t> &out) const;
    // INS_SET_SETTINGS with a type-3 entry. False (nothing changed) when the text holds a
    // line end or zero byte, or the gate block would no longer fit.
    bool setproxy(const std::string &text);
    const std::string &proxytext() const { return proxy; }

    // The host's clock as the last INS_GET_GATE_SETTINGS gave it.
    void setclock(uint32_t unixtime, int8_t offsethours);
    std::time_t cardtime() const;
    int clockoffset() const { return offset; }
    bool clockknown() const { return clockset; }

    std::string dir;
    std::string serial, devcfg, buildid, rnginitdate, sid0;
    std::string clientcertpem, clientkeypem;
    certstore certs;

private:
    bool savesystem(size_t n, const bsrecord &r);

    std::vector<tokenaccount> accounts;
    std::vector<bsrecord> systems;
    size_t chosen = 0;
    std::string proxy;
    std::string puksalt, pukhash;
    int pukfails = 0;
    long long clockdelta = 0;
    int offset = 0;
    bool clockset = false;
};

// Random bytes as lowercase hex (2 * n characters), from the OpenSSL generator.
std::string randomhex(size_t n);
// Writes data to path through a temporary file and a rename.
bool writefileatomic(const std::string &path, std::string_view data, bool secret = false);
bool readfile(const std::string &path, std::string &out);
