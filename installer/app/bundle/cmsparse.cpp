/*
 * Walks the DER of a CMS SignedData from front to back and records where its parts lie, without
 * checking any signature or digest. run descends through the outer layers and reads the fields in
 * their fixed order, handing the content and the signers to helpers that advance the cursor they
 * are given. Results are offsets and lengths into out.der, not copies, so those bytes must stay
 * unchanged while the spans are in use. A false return can leave earlier fields already filled in.
 */
#include "installer/app/bundle/cmsparse.h"

#include "installer/app/bundle/dercursor.h"

#include <cstring>

namespace {

// 1.2.840.113549.1.7.2, 1.2.840.113549.1.7.1 and 1.2.840.113549.1.9.4 (RFC 5652).
constexpr uint8_t OID_SIGNEDDATA[9] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02};
constexpr uint8_t OID_DATA[9] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01};
constexpr uint8_t OID_MESSAGEDIGEST[9] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x04};

bool isoid(const dercursor &body, const uint8_t (&oid)[9])
{
    // The length is compared first, so memcmp cannot read past a shorter body. sizeof gives 9
    // because the parameter is a reference to an array, not a pointer.
    return body.len == sizeof oid && std::memcmp(body.data, oid, sizeof oid) == 0;
}

class parser {
public:
    explicit parser(cmssigneddata &out) : out_(out), base_(out.der.data()) {}

    bool run();

private:
    // Offsets count from the start of the whole DER at any nesting depth. base_ is taken once in
    // the constructor, so resizing out.der during a parse could leave it dangling.
    cmsspan span(const dercursor &c) const { return {c.offset(base_), c.len}; }
    bool expectoid(dercursor &c, const uint8_t (&oid)[9]);
    bool algorithm(dercursor &c, cmsalgorithm &alg);
    bool algorithmparameters(dercursor &params);
    bool encapsulated(dercursor &signeddata);
    bool signedattributes(dercursor &attrs, cmssigner &signer);
    bool signerinfo(dercursor &info, cmssigner &signer);

    cmssigneddata &out_;
    const uint8_t *base_;
};

bool parser::expectoid(dercursor &c, const uint8_t (&oid)[9])
{
    dercursor body;
    return c.element(DER_OID, body) && isoid(body, oid);
}

// AlgorithmIdentifier: the OID, then nothing, a NULL, or a parameters SEQUENCE.
bool parser::algorithm(dercursor &c, cmsalgorithm &alg)
{
    dercursor seq, oid;
    if (!c.element(DER_SEQUENCE, seq))
        return false;
    // Recorded before the byte is known to be an OID tag, so it is set even when the next check
    // fails; an empty SEQUENCE gives 0.
    alg.firsttag = seq.len > 0 ? seq.data[0] : 0;
    if (!seq.element(DER_OID, oid))
        return false;
    alg.oid = span(oid);
    if (seq.empty())
        return true;
    dercursor inner;
    if (seq.peek(DER_NULL))
        return seq.element(DER_NULL, inner) && inner.empty() && seq.empty();
    return seq.element(DER_SEQUENCE, inner) && algorithmparameters(inner) && seq.empty();
}

// An OID; optionally an OID or a SEQUENCE led by an OID; optionally one more OID; no more.
bool parser::algorithmparameters(dercursor &params)
{
    dercursor item;
    if (!params.element(DER_OID, item))
        return false;
    // Three OIDs in a row pass: the second is taken here, the third by the later peek, and a
    // fourth would fail the final empty test. In the SEQUENCE form the leading OID is read and
    // whatever follows it inside is ignored.
    if (params.peek(DER_OID)) {
        if (!params.element(DER_OID, item))
            return false;
    } else if (params.peek(DER_SEQUENCE)) {
        dercursor nested;
        if (!params.element(DER_SEQUENCE, nested) || !nested.element(DER_OID, item))
            return false;
    }
    if (params.peek(DER_OID) && !params.element(DER_OID, item))
        return false;
    return params.empty();
}

bool parser::encapsulated(dercursor &signeddata)
{
    dercursor eci, wrapper, content;
    if (!signeddata.element(DER_SEQUENCE, eci) || !expectoid(eci, OID_DATA))
        return false;
    if (eci.empty()) {
        // Detached content, where the signed data is not carried along, counts as success with a
        // zero-length span, so callers must cope with length 0.
        out_.content = {0, 0};
        return true;
    }
    if (!eci.element(DER_CONSTRUCTED0, wrapper) || !wrapper.element(DER_OCTETSTRING, content))
        return false;
    out_.content = span(content);
    return true;
}

// Every attribute is a SEQUENCE led by its type; the message digest's value is recorded.
bool parser::signedattributes(dercursor &attrs, cmssigner &signer)
{
    while (!attrs.empty()) {
        dercursor attr, type;
        if (!attrs.element(DER_SEQUENCE, attr) || !attr.element(DER_OID, type))
            return false;
        if (isoid(type, OID_MESSAGEDIGEST)) {
            dercursor values, digest;
            if (!attr.element(DER_SET, values) || !values.element(DER_OCTETSTRING, digest))
                return false;
            // If the attribute occurs twice, the later digest replaces the earlier one.
            signer.messagedigest = span(digest);
        }
    }
    return true;
}

bool parser::signerinfo(dercursor &info, cmssigner &signer)
{
    if (!info.smallint(signer.version))
        return false;
    dercursor item;
    if (info.peek(DER_SEQUENCE)) {
        // IssuerAndSerialNumber: the issuer's Name, then the serial number.
        dercursor sid, name, serial;
        if (!info.element(DER_SEQUENCE, sid) || !sid.element(DER_SEQUENCE, name))
            return false;
        signer.issuer = span(name);
        // The second attempt has to start at the same place, so it depends on element leaving the
        // cursor alone when the tag differs.
        if (!sid.element(DER_INTEGER, serial) && !sid.element(DER_PRIMITIVE2, serial))
            return false;
        signer.serial = span(serial);
    } else if (info.element(DER_PRIMITIVE0, item)) {
        signer.haskeyid = true;
        signer.keyid = span(item);
    } else {
        return false;
    }
    if (!algorithm(info, signer.digestalgorithm))
        return false;
    if (info.peek(DER_CONSTRUCTED0)) {
        if (!info.element(DER_CONSTRUCTED0, item))
            return false;
        signer.signedattrs = span(item);
        if (!signedattributes(item, signer))
            return false;
    }
    if (!algorithm(info, signer.signaturealgorithm) || !info.element(DER_OCTETSTRING, item))
        return false;
    signer.signature = span(item);
    // Unsigned attributes may close the structure; they are stepped over without being examined,
    // and any other remainder fails.
    if (!info.empty() && !info.element(DER_CONSTRUCTED1, item))
        return false;
    return info.empty();
}

bool parser::run()
{
    dercursor all{base_, out_.der.size()};
    dercursor contentinfo, content, signeddata, skipped, signers;
    if (!all.fillingelement(DER_SEQUENCE, contentinfo) || !expectoid(contentinfo, OID_SIGNEDDATA))
        return false;
    if (!contentinfo.fillingelement(DER_CONSTRUCTED0, content) || !content.fillingelement(DER_SEQUENCE, signeddata))
        return false;
    if (!signeddata.smallint(out_.version) || !signeddata.element(DER_SET, skipped))
        return false;
    if (!encapsulated(signeddata))
        return false;
    if (signeddata.peek(DER_CONSTRUCTED0)) {
        if (!signeddata.element(DER_CONSTRUCTED0, skipped))
            return false;
        out_.hascertificates = true;
        out_.certificates = span(skipped);
    }
    if (signeddata.peek(DER_CONSTRUCTED1) && !signeddata.element(DER_CONSTRUCTED1, skipped))
        return false;
    if (!signeddata.fillingelement(DER_SET, signers))
        return false;
    // An empty set is accepted and adds no signers. The limit is tested before signers is indexed,
    // and the count rises after a signer has parsed in full, so a failed one is not counted.
    while (!signers.empty()) {
        dercursor info;
        if (out_.signercount == CMS_MAX_SIGNERS || !signers.element(DER_SEQUENCE, info))
            return false;
        if (!signerinfo(info, out_.signers[out_.signercount]))
            return false;
        ++out_.signercount;
    }
    return true;
}

} // namespace

bool parsecms(cmssigneddata &out)
{
    return parser(out).run();
}
