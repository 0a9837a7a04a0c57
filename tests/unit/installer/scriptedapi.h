// A scripted token web API and a scripted user for runs of the installation procedure.
#pragma once

#include "installer/api/lumekotlsfailure.h"
#include "installer/api/tokenwebapi.h"
#include "installer/app/core/installerui.h"
#include "installer/app/core/installprocedure.h"

#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

// What the token answers, and every call the procedure made (one line each).
struct tokenscript {
    std::deque<int> logins;  // results of successive Login calls; 1 once empty
    std::string lasterror;
    int inforesult = 1;
    std::string devcfg = "KARVEX-2", serial = "0042", buildid = "77";
    std::map<int, std::vector<std::string>> lists;
    std::map<int, int> listresults;
    std::map<std::string, std::string> objects;  // missing names answer 5
    std::deque<int> installresults;  // SetCertificate and SetMC in order; 1 once empty
    std::string throwon;  // an operation name that raises a transport failure
    std::vector<std::string> calls;
};

class scriptedapi : public TokenWebApi {
public:
    explicit scriptedapi(tokenscript &s) : s_(s) {}

    int Login(int account, const std::string &pin) override
    {
        s_.calls.push_back("Login " + std::to_string(account) + " " + pin);
        if (s_.logins.empty())
            return 1;
        int r = s_.logins.front();
        s_.logins.pop_front();
        return r;
    }
    std::string LastError() const override { return s_.lasterror; }
    int GetTokenInfo(std::string &devcfg, std::string &serial, std::string &rnginitdate, std::string &buildid) override
    {
        call("GetTokenInfo");
        devcfg = s_.devcfg;
        serial = s_.serial;
        buildid = s_.buildid;
        rnginitdate = "2024";
        return s_.inforesult;
    }
    int GetObjectList(int type, std::vector<std::string> &names) override
    {
        call("GetObjectList " + std::to_string(type));
        for (const auto &n : s_.lists[type])
            names.push_back(n);
        return s_.listresults.count(type) ? s_.listresults[type] : 1;
    }
    int GetObject(const std::string &id, uint8_t *buffer, size_t &length) override
    {
        call("GetObject " + id);
        auto found = s_.objects.find(id);
        if (found == s_.objects.end())
            return 5;
        if (length < found->second.size())
            return 49;
        std::memcpy(buffer, found->second.data(), found->second.size());
        length = found->second.size();
        return 1;
    }
    int SetCertificate(const std::string &data) override { return install("SetCertificate " + data); }
    int SetMC(const char *data) override { return install(std::string("SetMC ") + (data ? data : "")); }

private:
    void call(const std::string &line)
    {
        s_.calls.push_back(line);
        if (line.starts_with(s_.throwon) && !s_.throwon.empty())
            throw LumekoTlsFailure("::LumekoTlsTransport Failed connect to socket.");
    }
    int install(const std::string &line)
    {
        call(line);
        if (s_.installresults.empty())
            return 1;
        int r = s_.installresults.front();
        s_.installresults.pop_front();
        return r;
    }
    tokenscript &s_;
};

// Records what the user was shown; answers the results dialogs from queues (then "ОК").
struct scripteduser : installerui {
    std::vector<std::string> messages;
    std::deque<bool> detailsanswers, backanswers;
    std::vector<std::string> shown;  // "short" and "detailed", in order

    void message(const std::string &text) override { messages.push_back(text); }
    bool shortresults(const std::string &) override
    {
        shown.push_back("short");
        return next(detailsanswers);
    }
    bool detailedresults(const std::string &, const std::string &) override
    {
        shown.push_back("detailed");
        return next(backanswers);
    }
    static bool next(std::deque<bool> &q)
    {
        if (q.empty())
            return false;
        bool b = q.front();
        q.pop_front();
        return b;
    }
};

inline apifactory factoryfor(tokenscript &script)
{
    return [&script] { return std::unique_ptr<TokenWebApi>(new scriptedapi(script)); };
}
