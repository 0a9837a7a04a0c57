// Certificate texts as SET_CERT_D_ID hands them to the token's classifier: PEM blocks and
// CMS containers from outside, parsed with OpenSSL and walked by our own code. Runs against
// a token provisioned once per process (small keys); nothing is stored.
#include "softtoken/store/certstore.h"
#include "softtoken/store/provision.h"

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

std::string tokendir;

void removetoken()
{
    std::error_code ec;
    if (!tokendir.empty())
        std::filesystem::remove_all(tokendir, ec);
}

certstore *store()
{
    static certstore *held = [] {
        char templ[] = "/tmp/softtoken-fuzz-XXXXXX";
        if (mkdtemp(templ) == nullptr)
            std::abort();
        tokendir = templ;
        std::atexit(removetoken);
        provisionoptions o;
        o.pin = "1234";
        o.keybits = 1024;
        provisionresult r;
        std::string error;
        auto *s = new certstore;
        if (!provisiontoken(tokendir + "/token", o, r, error) || !s->load(tokendir + "/token/certs"))
            std::abort();
        return s;
    }();
    return held;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string_view text(reinterpret_cast<const char *>(data), size);
    heldcert c;
    int r = store()->classify(text, std::time(nullptr), c);
    if (r < CERT_INSTALLED || r > CERT_STORE_FAILED)
        std::abort();
    if (r == CERT_INSTALLED && c.der.empty())
        std::abort();
    return 0;
}
