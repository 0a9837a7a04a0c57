#include "gateway/shell/browser.h"

#include "common/process.h"
#include "gateway/shellcore/startpage.h"

#include <QString>

std::string findbrowser()
{
    return process::defaultbrowser();
}

bool openinbrowser(const std::string &program, const std::u16string &url)
{
    if (program.empty() || !isopenableurl(url))
        return false;
    // The address goes to the browser in the system's encoding, as a command line would.
    return process::openurl(program, QString::fromStdU16String(url).toLocal8Bit().toStdString());
}
