/*
 * Gives each test a private copy of one token that is provisioned on first use and then shared by
 * the process. SetUp copies that token, loads the copy into state and builds the web service on
 * it, so tests can send requests through web and check the effect in state. The request helpers
 * all go through feed, which delivers the bytes in uneven pieces as a real transport might.
 */
#include "tests/unit/softtoken/tokenfixture.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// One provisioned token per test process; each test works on a copy.
struct master {
    std::string dir;
    provisionresult result;
    bool ok = false;
    master()
    {
        char templ[] = "/tmp/softtoken-unit-XXXXXX";
        if (mkdtemp(templ) == nullptr)
            return;
        dir = std::string(templ) + "/token";
        provisionoptions o;
        o.pin = "2468";
        o.keybits = 1024;
        std::string error;
        ok = provisiontoken(dir, o, result, error);
    }
    ~master()
    {
        std::error_code ec;
        // dir stays empty if no scratch directory was made. Otherwise its parent is that
        // directory, so removing the parent takes the token with it; the error code overload keeps
        // a failed removal from throwing in a destructor.
        if (!dir.empty())
            fs::remove_all(fs::path(dir).parent_path(), ec);
    }
};

master &themaster()
{
    static master m;
    return m;
}

} // namespace

void tokenfixture::SetUp()
{
    master &m = themaster();
    ASSERT_TRUE(m.ok) << "provisioning failed";
    char templ[] = "/tmp/softtoken-test-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    work = templ;
    dir = work + "/token";
    fs::copy(m.dir, dir, fs::copy_options::recursive);
    // The PINs and unlock code of the shared token hold for the copy too, because it is the same
    // state byte for byte.
    made = m.result;
    std::string error;
    ASSERT_TRUE(state.load(dir, error)) << error;
    web = std::make_unique<webservice>(state);
}

void tokenfixture::TearDown()
{
    std::error_code ec;
    if (!work.empty())
        fs::remove_all(work, ec);
}

std::string tokenfixture::feed(const std::string &request, uint8_t *result)
{
    std::string out;
    uint8_t r = 0;
    size_t pos = 0;
    while (pos < request.size()) {
        // Seed 1 becomes 1103527590; shifted right by 8 that is 4310654, which leaves 71 modulo
        // 97, so the first piece is 72 bytes. gtest builds a new fixture for each test, so the
        // cuts repeat from run to run.
        seed = seed * 1103515245u + 12345u;
        size_t n = 1 + (seed >> 8) % 97;
        n = std::min(n, request.size() - pos);
        r = web->piece(0, reinterpret_cast<const uint8_t *>(request.data() + pos), n, out);
        pos += n;
        if (pos < request.size()) {
            EXPECT_EQ(r, LOCAL_MORE) << "answered before the request was whole, at " << pos;
            EXPECT_TRUE(out.empty());
        }
    }
    if (result != nullptr)
        *result = r;
    return out;
}

std::string tokenfixture::post(const std::string &sid, const std::string &body, uint8_t *result)
{
    std::string req = "POST /lumekolocal/" + sid + "/ HTTP/1.1\r\nContent-Type: text/html; charset=windows-1251\r\n"
                      "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    return feed(req, result);
}

std::string tokenfixture::get(const std::string &path, uint8_t *result)
{
    return feed("GET " + path + " HTTP/1.1\r\nHost: localhost:28016\r\n\r\n", result);
}

std::string tokenfixture::field(const std::string &reply, const std::string &name)
{
    std::string marker = name + "=\"";
    size_t at = reply.find(marker);
    if (at == std::string::npos)
        return "<none>";
    size_t start = at + marker.size();
    size_t end = reply.find('"', start);
    return end == std::string::npos ? "<none>" : reply.substr(start, end - start);
}

std::string tokenfixture::login(int account, const std::string &pin)
{
    return field(post(state.sid0, "user=" + std::to_string(account) + "&pin=" + pin + "&id=LOGIN"), "sid2");
}

bool tokenfixture::shell(const std::string &cmd)
{
    std::string full = "cd '" + work + "' && (" + cmd + ") >/dev/null 2>&1";
    return std::system(full.c_str()) == 0;
}
