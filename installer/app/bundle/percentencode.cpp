#include "installer/app/bundle/percentencode.h"

namespace {

bool keptasis(unsigned char c)
{
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
        return true;
    switch (c) {
    case '~': case '!': case '*': case '(': case ')': case '\'':
        return true;
    default:
        return false;
    }
}

} // namespace

std::string percentencode(std::string_view content)
{
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    out.reserve(content.size() * 3);
    for (char ch : content) {
        auto c = static_cast<unsigned char>(ch);
        if (keptasis(c)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(HEX[c >> 4]);
            out.push_back(HEX[c & 0x0F]);
        }
    }
    return out;
}
