#include "installer/app/bundle/base64.h"
#include "installer/app/bundle/certdecoder.h"
#include "installer/app/bundle/cmsparse.h"
#include "installer/app/bundle/dercursor.h"
#include "installer/app/bundle/percentencode.h"
#include "tests/unit/installer/fixtures.h"

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct decoded {
    bool ok;
    std::string bytes;
    size_t count;
};

decoded decode(const std::string &text, size_t capacity = 8192)
{
    std::vector<uint8_t> out(capacity + 1, 0xEE);
    size_t count = capacity;
    bool ok = decodecertificate(text.data(), text.size(), out.data(), count);
    EXPECT_EQ(out[capacity], 0xEE) << "wrote past the capacity";
    return {ok, ok ? std::string(reinterpret_cast<char *>(out.data()), count) : std::string(), count};
}

std::string tocrlf(const std::string &lf)
{
    std::string out;
    for (char c : lf) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

std::string pemof(const std::string &body64)
{
    return "-----BEGIN CERTIFICATE-----\n" + body64 + "\n-----END CERTIFICATE-----\n";
}

// A DER element with a short or long length, for hand-built CMS values.
std::string tlv(uint8_t tag, const std::string &content)
{
    std::string out(1, static_cast<char>(tag));
    size_t n = content.size();
    if (n < 0x80) {
        out += static_cast<char>(n);
    } else if (n < 0x100) {
        out += '\x81';
        out += static_cast<char>(n);
    } else {
        out += '\x82';
        out += static_cast<char>(n >> 8);
        out += static_cast<char>(n);
    }
    return out + content;
}

const std::string OID_SIGNED = tlv(0x06, "\x2A\x86\x48\x86\xF7\x0D\x01\x07\x02");
const std::string OID_DATA = tlv(0x06, "\x2A\x86\x48\x86\xF7\x0D\x01\x07\x01");
const std::string OID_SHA256 = tlv(0x06, "\x60\x86\x48\x01\x65\x03\x04\x02\x01");
const std::string OID_ECDSA = tlv(0x06, "\x2A\x86\x48\xCE\x3D\x04\x03\x02");

std::string signer(const std::string &signature = "sig")
{
    return tlv(0x30, tlv(0x02, "\x01") + tlv(0x80, "keyid") + tlv(0x30, OID_SHA256) + tlv(0x30, OID_ECDSA) +
                         tlv(0x04, signature));
}

std::string signeddata(const std::string &encap, const std::string &signers)
{
    std::string sd = tlv(0x02, "\x01") + tlv(0x31, tlv(0x30, OID_SHA256)) + encap + tlv(0x31, signers);
    return tlv(0x30, OID_SIGNED + tlv(0xA0, tlv(0x30, sd)));
}

std::string withcontent(const std::string &content)
{
    return tlv(0x30, OID_DATA + tlv(0xA0, tlv(0x04, content)));
}

std::string base64(const std::string &bytes)
{
    static const char A[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            v |= static_cast<uint8_t>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            v |= static_cast<uint8_t>(bytes[i + 2]);
        out += A[(v >> 18) & 63];
        out += A[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? A[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? A[v & 63] : '=';
        if (out.size() % 65 == 64)
            out += '\n';
    }
    return out;
}

std::string cmsblock(const std::string &der)
{
    return "-----BEGIN CMS-----\n" + base64(der) + "\n-----END CMS-----\n";
}

TEST(Base64, CheckAndDecodeRules)
{
    struct row {
        const char *why;
        std::string text;
        bool ok;
        std::string bytes;
    } rows[] = {
        {"plain group", "TWFu", true, "Man"},
        {"one pad", "TWE=", true, "Ma"},
        {"two pads", "TQ==", true, "M"},
        {"CR LF pairs and lone LF between characters", "TW\r\nF\nu", true, "Man"},
        {"lone CR", "TW\rFu", false, ""},
        {"blank", "TW Fu", false, ""},
        {"tab", "TW\tFu", false, ""},
        {"third pad", "T===", false, ""},
        {"pads spread out still count", "TQ=\n=\n=", false, ""},
        {"letter after pad", "TQ==QQ", false, ""},
        {"byte above 127", "TW\xC3" "Fu", false, ""},
        {"incomplete last group is dropped", "TWFuTW", true, "Man"},
        {"nothing significant", "\r\n\n", true, ""},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.why);
        uint8_t out[16] = {};
        size_t count = sizeof out;
        bool ok = base64decode(r.text.data(), r.text.size(), out, count);
        ASSERT_EQ(ok, r.ok);
        if (ok) {
            EXPECT_EQ(std::string(reinterpret_cast<char *>(out), count), r.bytes);
        }
    }
}

TEST(Base64, TooSmallCapacitySetsNeededSize)
{
    uint8_t out[2] = {0x11, 0x22};
    size_t count = sizeof out;
    EXPECT_FALSE(base64decode("TWFuTWFu", 8, out, count));
    EXPECT_EQ(count, 6u);
    EXPECT_EQ(out[0], 0x11);
}

TEST(DerCursor, LengthRules)
{
    struct row {
        const char *why;
        std::string bytes;
        bool ok;
        size_t length;
    } rows[] = {
        {"short form", std::string("\x30\x02\xAA\xBB", 4), true, 2},
        {"short form at its largest", std::string("\x30\x7F", 2) + std::string(127, 'x'), true, 127},
        {"0x81 form for 128", std::string("\x30\x81\x80", 3) + std::string(128, 'x'), true, 128},
        {"0x82 form for 256", std::string("\x30\x82\x01\x00", 4) + std::string(256, 'x'), true, 256},
        {"0x81 form for a length the short form holds", std::string("\x30\x81\x01\xAA", 4), false, 0},
        {"0x81 form for 127", std::string("\x30\x81\x7F", 3) + std::string(127, 'x'), false, 0},
        {"0x82 form for a one-byte length", std::string("\x30\x82\x00\x01\xAA", 5), false, 0},
        {"0x82 form with a leading zero byte", std::string("\x30\x82\x00\x80", 4) + std::string(128, 'x'), false, 0},
        {"0x83 form with a leading zero byte", std::string("\x30\x83\x00\x01\x00", 5) + std::string(256, 'x'),
         false, 0},
        {"indefinite 0x80", std::string("\x30\x80\x00\x00", 4), false, 0},
        {"0x85 too many length bytes", std::string("\x30\x85\x00\x00\x00\x00\x01\xAA", 8), false, 0},
        {"longer than what is left", std::string("\x30\x03\xAA", 3), false, 0},
        {"length bytes missing", std::string("\x30\x82\x00", 3), false, 0},
        {"0x84 huge", std::string("\x30\x84\xFF\xFF\xFF\xFF", 6), false, 0},
        {"no tag", std::string(), false, 0},
        {"wrong tag", std::string("\x31\x00", 2), false, 0},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.why);
        dercursor c{reinterpret_cast<const uint8_t *>(r.bytes.data()), r.bytes.size()};
        dercursor body;
        ASSERT_EQ(c.element(DER_SEQUENCE, body), r.ok);
        if (r.ok) {
            EXPECT_EQ(body.len, r.length);
            EXPECT_TRUE(c.empty());
        } else {
            EXPECT_EQ(c.len, r.bytes.size()) << "a failed read must not advance";
        }
    }
}

TEST(DerCursor, NonMinimalLengthInsideAnOctetStringIsRefused)
{
    // Once accepted: the same value has a shorter encoding, so DER allows only "04 01 AA".
    const std::string longform("\x04\x81\x01\xAA", 4);
    dercursor c{reinterpret_cast<const uint8_t *>(longform.data()), longform.size()};
    dercursor body;
    EXPECT_FALSE(c.element(DER_OCTETSTRING, body));
    const std::string shortform("\x04\x01\xAA", 3);
    dercursor d{reinterpret_cast<const uint8_t *>(shortform.data()), shortform.size()};
    ASSERT_TRUE(d.element(DER_OCTETSTRING, body));
    EXPECT_EQ(body.text(), "\xAA");
}

TEST(DerCursor, SmallIntegers)
{
    struct row {
        std::string bytes;
        bool ok;
        uint32_t value;
    } rows[] = {
        {std::string("\x02\x01\x03", 3), true, 3},
        {std::string("\x02\x04\x01\x02\x03\x04", 6), true, 0x01020304},
        {std::string("\x02\x05\x00\x01\x02\x03\x04", 7), false, 0},
        {std::string("\x02\x01\x80", 3), false, 0},
        {std::string("\x02\x00", 2), false, 0},
    };
    for (const auto &r : rows) {
        dercursor c{reinterpret_cast<const uint8_t *>(r.bytes.data()), r.bytes.size()};
        uint32_t v = 0;
        ASSERT_EQ(c.smallint(v), r.ok) << testing::PrintToString(r.bytes);
        if (r.ok) {
            EXPECT_EQ(v, r.value);
        }
    }
}

TEST(CertDecoder, PemBlocks)
{
    const std::string pem = fixture("root.pem");
    const std::string der = fixture("root.der");
    ASSERT_FALSE(der.empty());
    std::string body = pem.substr(28, pem.find("-----END") - 28);
    std::string other = base64("second certificate");
    struct row {
        const char *why;
        std::string text;
        bool ok;
    } rows[] = {
        {"LF lines", pem, true},
        {"CR LF lines give the same bytes", tocrlf(pem), true},
        {"text around the block", "subject=Test root\n" + pem + "trailing words", true},
        {"two blocks give the first", pem + pemof(other), true},
        {"Base64 on the marker's own line", "-----BEGIN CERTIFICATE-----" + body + "-----END CERTIFICATE-----\n", false},
        {"end marker before the begin marker, another after it",
         "-----END CERTIFICATE-----\n" + pem, false},
        {"no end marker", "-----BEGIN CERTIFICATE-----\n" + body, false},
        {"blank inside the Base64", pemof("MII BIjAN"), false},
        {"a malformed PEM block hides a valid CMS block", pemof("M I") + fixture("cms_attrs.pem"), false},
        {"no block at all", "hello", false},
        {"cut at its zero byte", std::string("-----BEGIN CERT\0IFICATE-----\n", 29) + body + "-----END CERTIFICATE-----\n", false},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.why);
        decoded d = decode(r.text);
        ASSERT_EQ(d.ok, r.ok);
        if (r.ok) {
            EXPECT_EQ(d.bytes, der);
        }
    }
}

TEST(CertDecoder, PemTooBigReportsNeededSize)
{
    decoded d = decode(fixture("root.pem"), 100);
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.count, fixture("root.der").size());
}

TEST(CertDecoder, CmsFixturesFromOpenssl)
{
    const std::string der = fixture("root.der");
    struct row {
        const char *file;
        bool ok;
        std::string content;
    } rows[] = {
        {"cms_attrs.pem", true, der},
        {"cms_noattrs.pem", true, der},
        {"cms_keyid.pem", true, der},
        {"cms_2signers.pem", true, der},
        {"cms_3signers.pem", true, der},
        {"cms_4signers.pem", false, ""},
        {"cms_detached.pem", true, ""},
        {"cms_wrongecontent.pem", false, ""},
        {"cms_datatype.pem", false, ""},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.file);
        std::string text = fixture(r.file);
        ASSERT_FALSE(text.empty());
        decoded d = decode(text);
        ASSERT_EQ(d.ok, r.ok);
        if (r.ok) {
            EXPECT_EQ(d.bytes, r.content);
        }
    }
}

TEST(CertDecoder, CmsLineEndAfterEndMarker)
{
    std::string text = fixture("cms_attrs.pem");
    ASSERT_EQ(text.back(), '\n');
    text.pop_back();
    EXPECT_FALSE(decode(text).ok) << "nothing after the end marker";
    EXPECT_TRUE(decode(text + "\r\n").ok);
    EXPECT_FALSE(decode(text + "\r").ok);
    EXPECT_FALSE(decode(text + " \n").ok);
}

TEST(CertDecoder, CmsSignerCountsAndShapes)
{
    const std::string body = withcontent("payload");
    struct row {
        const char *why;
        std::string der;
        bool ok;
    } rows[] = {
        {"no signers", signeddata(body, ""), true},
        {"three signers", signeddata(body, signer() + signer() + signer()), true},
        {"four signers", signeddata(body, signer() + signer() + signer() + signer()), false},
        {"bytes after the ContentInfo", signeddata(body, signer()) + std::string(1, '\0'), false},
        {"signer with unsigned attributes",
         signeddata(body, tlv(0x30, tlv(0x02, "\x01") + tlv(0x80, "k") + tlv(0x30, OID_SHA256) + tlv(0x30, OID_ECDSA) +
                                        tlv(0x04, "s") + tlv(0xA1, "x"))),
         true},
        {"signer with trailing junk",
         signeddata(body, tlv(0x30, tlv(0x02, "\x01") + tlv(0x80, "k") + tlv(0x30, OID_SHA256) + tlv(0x30, OID_ECDSA) +
                                        tlv(0x04, "s") + tlv(0x05, ""))),
         false},
        {"NULL parameters with content",
         signeddata(body, tlv(0x30, tlv(0x02, "\x01") + tlv(0x80, "k") + tlv(0x30, OID_SHA256 + tlv(0x05, "x")) +
                                        tlv(0x30, OID_ECDSA) + tlv(0x04, "s"))),
         false},
        {"signed attributes with a message digest",
         signeddata(body, tlv(0x30, tlv(0x02, "\x01") + tlv(0x80, "k") + tlv(0x30, OID_SHA256) +
                                        tlv(0xA0, tlv(0x30, tlv(0x06, "\x2A\x86\x48\x86\xF7\x0D\x01\x09\x04") +
                                                                tlv(0x31, tlv(0x04, "digest")))) +
                                        tlv(0x30, OID_ECDSA) + tlv(0x04, "s"))),
         true},
        {"message digest without its OCTET STRING",
         signeddata(body, tlv(0x30, tlv(0x02, "\x01") + tlv(0x80, "k") + tlv(0x30, OID_SHA256) +
                                        tlv(0xA0, tlv(0x30, tlv(0x06, "\x2A\x86\x48\x86\xF7\x0D\x01\x09\x04") +
                                                                tlv(0x31, tlv(0x02, "\x01")))) +
                                        tlv(0x30, OID_ECDSA) + tlv(0x04, "s"))),
         false},
        {"content of data type only", signeddata(tlv(0x30, OID_DATA), signer()), true},
        {"signature length in a longer form than needed",
         signeddata(body, tlv(0x30, tlv(0x02, "\x01") + tlv(0x80, "k") + tlv(0x30, OID_SHA256) + tlv(0x30, OID_ECDSA) +
                                        std::string("\x04\x81\x01\xAA", 4))),
         false},
        {"the same signature in its shortest form",
         signeddata(body, tlv(0x30, tlv(0x02, "\x01") + tlv(0x80, "k") + tlv(0x30, OID_SHA256) + tlv(0x30, OID_ECDSA) +
                                        tlv(0x04, "\xAA"))),
         true},
        {"content wrapper of the wrong tag", signeddata(tlv(0x30, OID_DATA + tlv(0xA1, tlv(0x04, "x"))), signer()), false},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.why);
        decoded d = decode(cmsblock(r.der));
        ASSERT_EQ(d.ok, r.ok);
    }
}

TEST(CertDecoder, CmsContentLargerThanCapacityFails)
{
    decoded d = decode(cmsblock(signeddata(withcontent(std::string(300, 'x')), signer())), 299);
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.count, 299u) << "count unchanged on a CMS failure";
    EXPECT_TRUE(decode(cmsblock(signeddata(withcontent(std::string(300, 'x')), signer())), 300).ok);
}

TEST(CmsParse, RecordsSignerFields)
{
    std::string text = fixture("cms_keyid.pem");
    size_t from = text.find('\n') + 1;
    size_t to = text.find("-----END");
    size_t needed = 0;
    ASSERT_TRUE(base64size(text.data() + from, to - from, needed));
    cmssigneddata cms;
    cms.der.resize(needed);
    ASSERT_TRUE(base64decode(text.data() + from, to - from, cms.der.data(), needed));
    cms.der.resize(needed);
    ASSERT_TRUE(parsecms(cms));
    EXPECT_EQ(cms.signercount, 1);
    EXPECT_TRUE(cms.hascertificates);
    EXPECT_TRUE(cms.signers[0].haskeyid);
    EXPECT_EQ(cms.signers[0].keyid.len, 20u);
    EXPECT_EQ(cms.signers[0].messagedigest.len, 32u) << "SHA-256 message digest attribute";
    EXPECT_EQ(cms.content.len, fixture("root.der").size());
}

TEST(PercentEncode, KeepsOnlyTheUnreservedSet)
{
    EXPECT_EQ(percentencode(std::string("\xC0\x20", 2)), "%c0%20");
    EXPECT_EQ(percentencode("a~b"), "a~b");
    EXPECT_EQ(percentencode("Az09~!*()'"), "Az09~!*()'");
    EXPECT_EQ(percentencode("-_. \n\r=+/&%"), "%2d%5f%2e%20%0a%0d%3d%2b%2f%26%25");
    EXPECT_EQ(percentencode("-----BEGIN CMS-----").substr(0, 18), "%2d%2d%2d%2d%2dBEG");
    EXPECT_EQ(percentencode(""), "");
}

} // namespace
