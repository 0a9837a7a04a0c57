// Drives the installer's API client through the real gateway, one operation per line of
// output, so the end-to-end scripts can check what the token answered.
//
//   installerprobe conversation PIN ACCOUNT CERTFILE MCFILE
//       Login, GetTokenInfo, both certificate lists, the first root object, SetCertificate
//       with CERTFILE and SetMC with MCFILE (both percent-encoded as the installer sends them)
//   installerprobe holdings PIN ACCOUNT
//       Login, then every root and CA object as "<type> <name> <decoded DER in hex>"
#include "installer/api/lumekotlsapi.h"
#include "installer/api/lumekotlsfailure.h"
#include "installer/app/bundle/certdecoder.h"
#include "installer/app/bundle/filecontent.h"
#include "installer/app/bundle/percentencode.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string hex(const uint8_t *bytes, size_t n)
{
    static const char H[] = "0123456789abcdef";
    std::string out;
    for (size_t k = 0; k < n; ++k) {
        out += H[bytes[k] >> 4];
        out += H[bytes[k] & 15];
    }
    return out;
}

int login(LumekoTlsApi &api, const char *pin, const char *account)
{
    int r = api.Login(std::atoi(account), pin);
    std::printf("Login %d sid2=%s lasterror=%s\n", r, api.sid2().c_str(), api.LastError().c_str());
    return r;
}

int conversation(char **argv)
{
    LumekoTlsApi api;
    if (login(api, argv[2], argv[3]) != 1)
        return 1;
    std::string devcfg, serial, rng, build;
    int r = api.GetTokenInfo(devcfg, serial, rng, build);
    std::printf("GetTokenInfo %d serial=%s devcfg=%s buildid=%s rnginitdate=%s\n", r, serial.c_str(),
                devcfg.c_str(), build.c_str(), rng.c_str());
    std::vector<std::string> roots, cas;
    r = api.GetObjectList(OBJ_TYPE_ROOT, roots);
    std::printf("GetObjectList root %d count=%zu\n", r, roots.size());
    r = api.GetObjectList(OBJ_TYPE_CA, cas);
    std::printf("GetObjectList ca %d count=%zu\n", r, cas.size());
    if (!roots.empty()) {
        std::vector<uint8_t> object(8192);
        size_t length = object.size();
        r = api.GetObject(roots[0], object.data(), length);
        std::vector<uint8_t> der(8192);
        size_t count = der.size();
        bool ok = r == 1 && decodecertificate(reinterpret_cast<char *>(object.data()), length, der.data(), count);
        std::printf("GetObject %d name=%s bytes=%zu decoded=%s\n", r, roots[0].c_str(), length, ok ? "yes" : "no");
    }
    std::string cert, mc;
    if (!readfilecontent(argv[4], cert) || !readfilecontent(argv[5], mc)) {
        std::printf("cannot read the bundle files\n");
        return 1;
    }
    std::printf("SetCertificate %d\n", api.SetCertificate(percentencode(cert)));
    std::printf("SetMC %d\n", api.SetMC(percentencode(mc).c_str()));
    return 0;
}

int holdings(char **argv)
{
    LumekoTlsApi api;
    if (login(api, argv[2], argv[3]) != 1)
        return 1;
    for (int type : {OBJ_TYPE_ROOT, OBJ_TYPE_CA}) {
        std::vector<std::string> names;
        if (api.GetObjectList(type, names) != 1)
            return 1;
        for (const auto &name : names) {
            std::vector<uint8_t> object(8192), der(8192);
            size_t length = object.size(), count = der.size();
            if (api.GetObject(name, object.data(), length) != 1 ||
                !decodecertificate(reinterpret_cast<char *>(object.data()), length, der.data(), count))
                count = 0;
            std::printf("%s %s %s\n", type == OBJ_TYPE_ROOT ? "root" : "ca", name.c_str(), hex(der.data(), count).c_str());
        }
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    try {
        if (argc == 6 && std::string(argv[1]) == "conversation")
            return conversation(argv);
        if (argc == 4 && std::string(argv[1]) == "holdings")
            return holdings(argv);
    } catch (const LumekoTlsFailure &e) {
        std::printf("failure: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: installerprobe conversation PIN ACCOUNT CERTFILE MCFILE | holdings PIN ACCOUNT\n");
    return 2;
}
