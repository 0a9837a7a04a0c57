// A business-system record as the token stores it and as SET_MC_D_ID carries it: lines of
// key=value in Windows-1251, line ends LF or CRLF, keys in any order:
//   name=<shown on the choice page, 1-64 bytes>
//   gatehost=<host name of the gate>
//   gateurl=<address of the gate application, http:// or https://>
//   auxhost=<host name of the auxiliary server>      (optional, with auxurl)
//   auxurl=<address of the auxiliary application>    (optional, with auxhost)
// Empty lines and lines starting with "#" are skipped; an unknown key is an error.
#pragma once

#include <string>
#include <string_view>

struct bsrecord {
    std::string name;
    std::string gatehost;
    std::string gateurl;
    std::string auxhost;
    std::string auxurl;
    bool hasaux() const { return !auxhost.empty(); }
    bool operator==(const bsrecord &) const = default;
};

// Parses and checks a record. False (out untouched) when it breaks the rules above.
[[nodiscard]] bool parsebsrecord(std::string_view text, bsrecord &out);

// The record in its canonical text form (LF line ends), which parsebsrecord reads back.
std::string formatbsrecord(const bsrecord &r);
