#include "gateway/shell/startpage.h"

#include "common/files.h"
#include "common/mediaroots.h"
#include "gateway/shell/shortcutfile.h"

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
