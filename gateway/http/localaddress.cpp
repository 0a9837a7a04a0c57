#include "gateway/http/localaddress.h"

#include "gateway/http/httpheader.h"

bool islocalhost(std::string_view host)
{
    return equalnocase(host, LOCAL_ADDRESS) || equalnocase(host, LOCAL_IP_ADDRESS);
}

bool islocalorigin(std::string_view origin)
{
    return equalnocase(origin, LOCAL_ORIGIN) || equalnocase(origin, LOCAL_IP_ORIGIN);
}
