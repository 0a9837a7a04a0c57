#include "gateway/shell/browser.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QString>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Only async-signal-safe calls between fork and exec: the gateway has other threads.
[[noreturn]] void execbrowser(const char *path, char *const argv[])
{
    // Nothing of the gateway's reaches the browser: no descriptor (pcscd's connection is not
    // close-on-exec), no ignored SIGPIPE (xdg-open is a shell script with pipes), no mask.
    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig)
        ::sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (::syscall(SYS_close_range, 3U, ~0U, 0U) != 0)
        for (long fd = 3, top = ::sysconf(_SC_OPEN_MAX); fd < top; ++fd)
            ::close(static_cast<int>(fd));
    ::execv(path, argv);
    ::_exit(127);
}

// Starts path with one argument, fully detached: a double fork, so the browser is nobody's
// child here and never a zombie, in a session of its own.
bool startdetached(const QByteArray &path, const QByteArray &argument)
{
    char *argv[] = {const_cast<char *>(path.constData()), const_cast<char *>(argument.constData()),
                    nullptr};
    pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        ::setsid();
        pid_t grandchild = ::fork();
        if (grandchild == 0)
            execbrowser(argv[0], argv);
        ::_exit(grandchild < 0 ? 1 : 0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

QString resolveprogram(const QString &name)
{
    if (name.isEmpty())
        return {};
    if (name.contains(QLatin1Char('/'))) {
        QFileInfo info(name);
        return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
    }
    return QStandardPaths::findExecutable(name);
}

} // namespace

QString findbrowser()
{
    const char *env = std::getenv("BROWSER");
    if (env != nullptr && *env != 0) {
        QString found = resolveprogram(QString::fromLocal8Bit(env).section(QLatin1Char(':'), 0, 0));
        if (!found.isEmpty())
            return found;
    }
    return QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
}

bool isopenableurl(const QString &url)
{
    if (!url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) &&
        !url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        return false;
    for (QChar c : url)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    return true;
}

bool openinbrowser(const QString &program, const QString &url)
{
    if (program.isEmpty() || !isopenableurl(url))
        return false;
    return startdetached(QFile::encodeName(program), url.toLocal8Bit());
}
