/*
 * Measures the TLS record at the front of a buffer from its five header bytes.
 */
#include "gateway/token/sslrecord.h"

#include "common/bytecursor.h"

int recordlength(const unsigned char *data, size_t len)
{
    bytecursor record(data, len);
    uint8_t type = 0, major = 0, minor = 0;
    uint16_t body = 0;
    // Even a wrong type yields 0 until five bytes are there.
    if (!record.u8(type) || !record.u8(major) || !record.u8(minor) || !record.u16(body))
        return 0;
    // change_cipher_spec, alert, handshake, application_data (RFC 2246 6.2.1)
    if (type < 20 || type > 23 || major != 3 || minor > 1 || body > RECORD_BODY_MAX)
        return -1;
    if (!record.skip(body))
        return 0;
    // A 32-byte body gives 37.
    return RECORD_HEADER + body;
}
