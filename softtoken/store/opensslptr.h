// OpenSSL objects owned by std::unique_ptr, each released by its own free function.
#pragma once

#include <memory>
#include <openssl/bio.h>
#include <openssl/pem.h>
// After pem.h: cms.h declares its PEM functions with pem.h's macros.
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

template <typename T, void (*F)(T *)> struct opensslfreer {
    void operator()(T *p) const { F(p); }
};
using x509ptr = std::unique_ptr<X509, opensslfreer<X509, X509_free>>;
using keyptr = std::unique_ptr<EVP_PKEY, opensslfreer<EVP_PKEY, EVP_PKEY_free>>;
using bioptr = std::unique_ptr<BIO, opensslfreer<BIO, BIO_free_all>>;
using cmsptr = std::unique_ptr<CMS_ContentInfo, opensslfreer<CMS_ContentInfo, CMS_ContentInfo_free>>;
using storeptr = std::unique_ptr<X509_STORE, opensslfreer<X509_STORE, X509_STORE_free>>;
using storectxptr = std::unique_ptr<X509_STORE_CTX, opensslfreer<X509_STORE_CTX, X509_STORE_CTX_free>>;
