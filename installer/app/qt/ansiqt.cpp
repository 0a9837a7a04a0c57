#include "installer/app/qt/ansiqt.h"

#include "common/codepage.h"

#include <QtGlobal>

QString widen(const std::string &ansi)
{
    return QString::fromStdU16String(ansitou16(ansi));
}

std::string narrow(const QString &text)
{
    return u16toansi(text.toStdU16String());
}

static void registerresources()
{
    Q_INIT_RESOURCE(certinstaller);
}

void loadinstallerresources()
{
    static const bool once = (registerresources(), true);
    (void)once;
}
