#include "gateway/winshell/browser.h"

#include "common/codepage.h"
#include "common/process.h"
#include "gateway/shellcore/startpage.h"
#include "gateway/shellcore/startpagemessage.h"

std::string findbrowser()
{
    return process::defaultbrowser();
}

bool openinbrowser(const std::string &browser, const std::u16string &url)
{
    if (!isopenableurl(url))
        return false;
    // The address reaches the browser in the system's code page, as a command line would.
    return process::openurl(browser, u16toansi(url));
}

std::u16string openstartpage()
{
    std::string browser = findbrowser();
    // Without a registered program the shell still opens an http address with whatever
    // handles it, so a missing browser is no reason to refuse here.
    openplan plan = planopen(browser.empty() ? std::string("shell") : browser);
    if (plan.problem.empty() && !openinbrowser(browser, plan.url))
        plan.problem = browserfailed(browser.empty() ? std::string("shell") : browser);
    return plan.problem;
}
