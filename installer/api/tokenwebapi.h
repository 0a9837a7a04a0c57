// What the installation procedure asks of the token's web API. LumekoTlsApi is the real
// implementation; tests script this interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum : int {
    OBJ_TYPE_ROOT = 2,
    OBJ_TYPE_CA = 5,
};

// Results every operation may give besides the token's own retcode.
enum : int {
    API_OK = 1,
    API_FIELD_MISSING = -1,
    API_CAUGHT = 0,
    API_BUFFER_SMALL = 49,
};

class TokenWebApi {
public:
    virtual ~TokenWebApi() = default;

    // The only operation that catches API failures: they become result 0 and LastError.
    virtual int Login(int account, const std::string &pin) = 0;
    virtual std::string LastError() const = 0;

    // The operations below throw LumekoTlsFailure on a transport, send or receive failure.
    virtual int GetTokenInfo(std::string &devcfg, std::string &serial, std::string &rnginitdate,
                             std::string &buildid) = 0;
    // Appends the object names of the given type, in the token's order.
    virtual int GetObjectList(int type, std::vector<std::string> &names) = 0;
    // length: capacity of buffer on entry, bytes written on success.
    virtual int GetObject(const std::string &id, uint8_t *buffer, size_t &length) = 0;
    // data is already percent-encoded.
    virtual int SetCertificate(const std::string &data) = 0;
    // nullptr sends an empty data value.
    virtual int SetMC(const char *data) = 0;
};
