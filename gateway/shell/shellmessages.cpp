#include "gateway/shell/shellmessages.h"

#include "gateway/shell/messagebox.h"

#include <QMetaObject>
#include <QThread>

shellmessages::shellmessages() = default;

void shellmessages::show(const char *text)
{
    if (quiet.load())
        return;
    QString message = QString::fromUtf8(text);
    if (QThread::currentThread() == thread()) {
        shownotice(nullptr, message);
        return;
    }
    {
        std::lock_guard<std::mutex> hold(lock);
        if (pending.contains(message))
            return;
        pending.insert(message);
    }
    QMetaObject::invokeMethod(this, [this, message] { showqueued(message); },
                              Qt::QueuedConnection);
}

void shellmessages::showqueued(const QString &text)
{
    {
        std::lock_guard<std::mutex> hold(lock);
        pending.remove(text);
    }
    if (!quiet.load())
        shownotice(nullptr, text);
}
