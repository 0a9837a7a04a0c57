#include "gateway/shell/appicon.h"

#include <QIcon>

// The resource file is compiled into a static library, whose initialiser the linker would
// drop; it is called by name instead. Outside any namespace, as Qt requires.
static void loadshellresources()
{
    Q_INIT_RESOURCE(tokengate);
}

QIcon programicon()
{
    static const bool loaded = (loadshellresources(), true);
    (void)loaded;
    return QIcon(QStringLiteral(":/tokengate/tokengate.png"));
}
