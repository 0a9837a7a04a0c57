// The installer's client of the token's web service, reached through the gateway's local
// port. One object serves one installation run; every operation is one connection.
#pragma once

#include "common/gatewayport.h"
#include "installer/api/lumekotlstransport.h"
#include "installer/api/tokenwebapi.h"

#include <cstdint>
#include <string>

class LumekoTlsApi : public TokenWebApi {
public:
    static constexpr size_t SID_MAX = 34;
    static constexpr size_t LASTERROR_MAX = 255;
    static constexpr uint16_t LOCAL_PORT = GATEWAY_PORT;

    // host and port are the gateway's local address; tests give a loopback peer's port and
    // a shorter limit for a silent peer.
    explicit LumekoTlsApi(std::string host = "localhost", uint16_t port = LOCAL_PORT,
                          int idleseconds = LumekoTlsTransport::IDLE_LIMIT_SECONDS);

    // GetSID0 while none is loaded, then LoginBsnSys. A LumekoTlsFailure becomes result 0
    // with its message (first 255 bytes) in LastError.
    int Login(int account, const std::string &pin) override;
    std::string LastError() const override { return lasterror_; }

    // Finds "rerevuz.url" on the first media root that has it, stores SID0 from its line 2
    // and asks for the gateway to be started from that root. Throws LumekoTlsFailure with
    // "LumekoTlsApi::GetSID0 не удалось прочитать rerevuz.url" or "... SID0 не найден.".
    virtual void GetSID0();

    // The login request with SID0 in its path; on retcode 1 stores sid2 (34 bytes at most),
    // whose absence throws "LumekoTlsApi::LoginBsnSys SID2 не обнаружен.".
    virtual int LoginBsnSys(int account, const std::string &pin);

    int GetTokenInfo(std::string &devcfg, std::string &serial, std::string &rnginitdate,
                     std::string &buildid) override;
    int GetObjectList(int type, std::vector<std::string> &names) override;
    int GetObject(const std::string &id, uint8_t *buffer, size_t &length) override;
    int SetCertificate(const std::string &data) override;
    int SetMC(const char *data) override;

    const std::string &sid0() const { return sid0_; }
    const std::string &sid2() const { return sid2_; }

private:
    // One request with sid in its path; the reply text, or a LumekoTlsFailure.
    std::string call(const std::string &sid, const std::string &body, std::string_view prefix);

    std::string host_;
    uint16_t port_;
    int idleseconds_;
    std::string sid0_;
    std::string sid2_;
    int sid0loaded_ = 0;
    bool unreachabletold_ = false;
    std::string startnote_; // what GetSID0 found and started, for the console
    std::string lasterror_;
};
