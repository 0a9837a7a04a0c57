#include "gateway/shell/shellmessages.h"

#include "gateway/shell/messagebox.h"

#include <QMetaObject>
#include <QString>
#include <QThread>

shellmessages::shellmessages() = default;

void shellmessages::show(const char *text)
{
    if (gate.isquiet())
        return;
    if (QThread::currentThread() == thread()) {
        shownotice(nullptr, QString::fromUtf8(text));
        return;
    }
    std::string message(text);
    if (!gate.queue(message))
        return;
    QMetaObject::invokeMethod(this, [this, message] { showqueued(message); },
                              Qt::QueuedConnection);
}

void shellmessages::showqueued(const std::string &text)
{
    if (gate.take(text))
        shownotice(nullptr, QString::fromStdString(text));
}
