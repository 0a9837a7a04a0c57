/*
 * Matches Host values whole, so the port is required.
 */
#include "gateway/http/localaddress.h"

#include "gateway/http/httpheader.h"

bool islocalhost(std::string_view host)
{
    // Accepts both origins; istokenhost tells them apart.
    return equalnocase(host, LOCAL_ADDRESS) || istokenhost(host);
}

bool istokenhost(std::string_view host)
{
    return equalnocase(host, LOCAL_IP_ADDRESS);
}
