#include "gateway/token/sslrecord.h"

int recordlength(const unsigned char *data, size_t len)
{
    if (len < RECORD_HEADER)
        return 0;
    // change_cipher_spec, alert, handshake, application_data (RFC 2246 6.2.1)
    if (data[0] < 20 || data[0] > 23 || data[1] != 3 || data[2] > 1)
        return -1;
    int body = data[3] << 8 | data[4];
    if (body > RECORD_BODY_MAX)
        return -1;
    if (len < static_cast<size_t>(RECORD_HEADER + body))
        return 0;
    return RECORD_HEADER + body;
}
