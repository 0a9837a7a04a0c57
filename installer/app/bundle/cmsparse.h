// The CMS SignedData structure (RFC 5652, section 5) as bundles carry it: what the installer
// needs is the encapsulated content; the rest is located and checked for shape only, since
// the token verifies signatures itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A stretch of the parsed value: offset and length inside cmssigneddata::der.
struct cmsspan {
    size_t pos = 0;
    size_t len = 0;
};

struct cmsalgorithm {
    uint8_t firsttag = 0;
    cmsspan oid;
};

inline constexpr int CMS_MAX_SIGNERS = 3;

struct cmssigner {
    uint32_t version = 0;
    bool haskeyid = false;
    cmsspan issuer;
    cmsspan serial;
    cmsspan keyid;
    cmsalgorithm digestalgorithm;
    cmsspan signedattrs;
    cmsspan messagedigest;
    cmsalgorithm signaturealgorithm;
    cmsspan signature;
};

struct cmssigneddata {
    // The whole decoded DER value; every span points into it. Owned here alone, so it is
    // released exactly once whichever way a parse ends.
    std::vector<uint8_t> der;
    uint32_t version = 0;
    cmsspan content;
    bool hascertificates = false;
    cmsspan certificates;
    int signercount = 0;
    cmssigner signers[CMS_MAX_SIGNERS];
};

// Parses the DER value held in out.der (ContentInfo with SignedData). Fails on any element
// out of place, a bad length, a content type other than signed data with data inside, or a
// fourth SignerInfo.
[[nodiscard]] bool parsecms(cmssigneddata &out);
