#include "gateway/shellcore/startpage.h"

#include "common/files.h"
#include "common/mediaroots.h"
#include "gateway/shellcore/shortcutfile.h"

startpage findstartpage()
{
    startpage page;
    if (files::isregularfile(SHORTCUT_FILE)) {
        page.shortcut = SHORTCUT_FILE;
    } else {
        for (const std::string &root : mediaroots()) {
            std::string candidate = files::joinpath(root, SHORTCUT_FILE);
            if (files::isregularfile(candidate.c_str())) {
                page.shortcut = candidate;
                break;
            }
        }
    }
    if (!page.shortcut.empty())
        page.url = readstarturl(page.shortcut.c_str());
    return page;
}

namespace {

bool startsignoringcase(std::u16string_view text, std::u16string_view lowerprefix)
{
    if (text.size() < lowerprefix.size())
        return false;
    for (std::size_t i = 0; i < lowerprefix.size(); ++i) {
        char16_t c = text[i];
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != lowerprefix[i])
            return false;
    }
    return true;
}

} // namespace

bool isopenableurl(std::u16string_view url)
{
    if (!startsignoringcase(url, u"http://") && !startsignoringcase(url, u"https://"))
        return false;
    for (char16_t c : url)
        if (c < 0x20 || c == 0x7F)
            return false;
    return true;
}
