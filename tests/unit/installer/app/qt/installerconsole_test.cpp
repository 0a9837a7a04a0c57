// certinstaller on a terminal: which command lines are answered there, and its diagnostic
// lines (Windows-1251 inside the program) arriving as UTF-8.
#include "installer/app/qt/installerconsole.h"

#include <QtTest>

#include <unistd.h>

class installerconsole_test : public QObject {
    Q_OBJECT
private slots:
    void answeredcommandlines();
    void ansilinesreachtheterminalasutf8();
};

void installerconsole_test::answeredcommandlines()
{
    struct row {
        std::vector<const char *> argv;
        bool answered;
        const char *starts;
    };
    const row rows[] = {
        {{"certinstaller", "--help"}, true, "Использование: certinstaller"},
        {{"certinstaller", "--version"}, true, "certinstaller " PROJECT_VERSION_TEXT "\n"},
        {{"certinstaller"}, false, ""},
        // Anything more is the installer's words: "--help" is then a file name like any other.
        {{"certinstaller", "--help", "-setcert"}, false, ""},
        {{"certinstaller", "-setcert", "--version"}, false, ""},
        {{"certinstaller", "--HELP"}, false, ""},
    };
    for (const row &r : rows) {
        std::string text;
        bool answered = consoleanswer(static_cast<int>(r.argv.size()), r.argv.data(), text);
        QCOMPARE(answered, r.answered);
        QVERIFY2(QString::fromStdString(text).startsWith(QString::fromUtf8(r.starts)), text.c_str());
    }
}

void installerconsole_test::ansilinesreachtheterminalasutf8()
{
    int ends[2];
    QCOMPARE(::pipe(ends), 0);
    std::FILE *stream = utf8stream(ends[1]);
    QVERIFY(stream != nullptr);
    // "Exception: [LumekoTlsApi::GetSID0 не удалось прочитать rerevuz.url]" as the API has it.
    std::fprintf(stream, "Exception: [%s]", "LumekoTlsApi::GetSID0 \xED\xE5 \xF3\xE4\xE0\xEB\xEE\xF1\xFC "
                                            "\xEF\xF0\xEE\xF7\xE8\xF2\xE0\xF2\xFC rerevuz.url");
    std::fputs("\nHost not found\n", stream);
    std::fclose(stream);
    ::close(ends[1]);
    QByteArray got;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(ends[0], buffer, sizeof buffer)) > 0)
        got.append(buffer, n);
    ::close(ends[0]);
    QCOMPARE(QString::fromUtf8(got),
             QStringLiteral("Exception: [LumekoTlsApi::GetSID0 не удалось прочитать rerevuz.url]\n"
                            "Host not found\n"));
}

QTEST_GUILESS_MAIN(installerconsole_test)
#include "installerconsole_test.moc"
