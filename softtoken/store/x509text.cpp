/*
 * Copies certificates out of OpenSSL into strings: PEM passes through a memory BIO and biotext,
 * DER is encoded directly.
 */
#include "softtoken/store/x509text.h"

#include "softtoken/store/opensslptr.h"

std::string biotext(BIO *b)
{
    char *p = nullptr;
    long n = BIO_get_mem_data(b, &p);
    return n > 0 ? std::string(p, static_cast<size_t>(n)) : std::string();
}

std::string certpem(X509 *x)
{
    bioptr b(BIO_new(BIO_s_mem()));
    return b && PEM_write_bio_X509(b.get(), x) == 1 ? biotext(b.get()) : std::string();
}

std::string certder(X509 *x)
{
    unsigned char *p = nullptr;
    // With p null, i2d_X509 allocates the buffer itself, hence the OPENSSL_free after copying.
    int n = i2d_X509(x, &p);
    if (n <= 0)
        return {};
    std::string s(reinterpret_cast<char *>(p), static_cast<size_t>(n));
    OPENSSL_free(p);
    return s;
}
