#include "installer/app/core/installprocedure.h"

#include "common/codepage.h"
#include "common/files.h"
#include "installer/api/lumekotlsfailure.h"
#include "installer/api/lumekotlstransport.h"
#include "installer/api/tokenwebapi.h"
#include "installer/app/bundle/certdecoder.h"
#include "installer/app/bundle/filecontent.h"
#include "installer/app/bundle/percentencode.h"
#include "installer/app/core/commandwords.h"
#include "installer/app/core/resultmessages.h"

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using cp1251::lit;

constexpr size_t LASTERROR_MAX = 255;
constexpr int RESULT_WRONGPIN = 29;
constexpr int RESULT_PINBLOCKED = 25;
constexpr int RESULT_DUPLICATE = 12;

struct certentry {
    uint8_t bytes[TOKEN_OBJECT_MAX];
    size_t len;
    bool decoded;
};

struct certtable {
    certentry entries[CERT_TABLE_ENTRIES];
    size_t count = 0;

    bool holds(const uint8_t *bytes, size_t len) const
    {
        for (size_t k = 0; k < count; ++k)
            if (entries[k].decoded && entries[k].len == len && std::memcmp(entries[k].bytes, bytes, len) == 0)
                return true;
        return false;
    }
};

enum class mode { NONE, CERTIFICATES, BUSINESS };

class installrun {
public:
    installrun(const installinputs &inputs, TokenWebApi &api, installerui &ui, installtexts &texts)
        : inputs_(inputs), api_(api), ui_(ui), texts_(texts)
    {
    }

    runend run();

private:
    // Calls an operation that may throw; a failure becomes result 0 with its text kept as
    // the last error, so the program never ends on a gateway that went away mid-run.
    template <typename F> int guarded(F &&operation);
    void failure(std::string_view prefix, int result);
    void pause();
    bool login();
    bool tokeninfo();
    bool filltable(int type, certtable &table, std::string_view listprefix, std::string_view objectprefix,
                   std::string_view overflownote);
    void walk();
    void installfile(const std::string &word, const std::string &path);
    std::string outcometext(int outcome) const;
    void results();

    const installinputs &inputs_;
    TokenWebApi &api_;
    installerui &ui_;
    installtexts &texts_;
    std::string lasterror_;
    std::string devcfg_;
    std::unique_ptr<certtable> roots_ = std::make_unique<certtable>();
    std::unique_ptr<certtable> authorities_ = std::make_unique<certtable>();
    // One token object or one decoded file at a time.
    std::vector<uint8_t> object_ = std::vector<uint8_t>(TOKEN_OBJECT_MAX);
    mode mode_ = mode::NONE;
    bool error_ = false;
};

template <typename F> int installrun::guarded(F &&operation)
{
    try {
        return operation();
    } catch (const LumekoTlsFailure &e) {
        lasterror_ = e.what();
        if (lasterror_.size() > LASTERROR_MAX)
            lasterror_.resize(LASTERROR_MAX);
        return API_CAUGHT;
    }
}

void installrun::failure(std::string_view prefix, int result)
{
    std::string text(prefix);
    text += lit<" [ код ">.view();
    text += std::to_string(result);
    text += "; ";
    text += lasterror_;
    text += "]";
    ui_.message(text);
}

void installrun::pause()
{
    if (inputs_.loginpause)
        inputs_.loginpause();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(LOGIN_RETRY_PAUSE_MS));
}

bool installrun::login()
{
    int result = 0;
    for (int attempt = 0; attempt < LOGIN_ATTEMPTS; ++attempt) {
        result = api_.Login(inputs_.account, inputs_.pin);
        if (result == RESULT_WRONGPIN) {
            ui_.message(std::string(lit<"Введен неверный PIN\n">.view()));
            return false;
        }
        if (result == RESULT_PINBLOCKED) {
            ui_.message(std::string(lit<"Учетная запись (PIN) заблокирована. Воспользуйтесь web-интерфейсом "
                                        "электронного ключа (токена) для разблокировки\n">.view()));
            return false;
        }
        if (result == API_OK)
            break;
        // Only a gateway that did not answer may be coming up; a failed discovery or a
        // broken reply is not helped by waiting.
        if (result == API_CAUGHT && attempt + 1 < LOGIN_ATTEMPTS && gatewayunreachable(api_.LastError()))
            pause();
    }
    lasterror_ = api_.LastError();
    if (result == API_OK)
        return true;
    failure(lit<"Не удалось выполнить авторизацию на токене ">, result);
    return false;
}

bool installrun::tokeninfo()
{
    std::string serial, rnginitdate, buildid;
    int result = guarded([&] { return api_.GetTokenInfo(devcfg_, serial, rnginitdate, buildid); });
    if (result != API_OK) {
        failure(lit<"Не удалось получить информацию о токене ">, result);
        return false;
    }
    std::string line(lit<"Серийный номер: ">.view());
    line += serial;
    line += "; F/w: ";
    line += devcfg_;
    line += lit<"; Номер сборки: ">.view();
    line += buildid;
    line += "\n";
    texts_.details.append(line);
    return true;
}

bool installrun::filltable(int type, certtable &table, std::string_view listprefix, std::string_view objectprefix,
                           std::string_view overflownote)
{
    std::vector<std::string> names;
    int result = guarded([&] { return api_.GetObjectList(type, names); });
    if (result != API_OK) {
        failure(listprefix, result);
        return false;
    }
    for (const auto &name : names) {
        if (table.count == CERT_TABLE_ENTRIES) {
            // The table is full: further certificates are not compared, and the user is told;
            // the token still refuses a real duplicate with its own result 12.
            texts_.details.append(overflownote);
            break;
        }
        // Names are passed whole: a longer name is still the token's own identifier.
        size_t length = object_.size();
        result = guarded([&] { return api_.GetObject(name, object_.data(), length); });
        if (result != API_OK) {
            failure(objectprefix, result);
            return false;
        }
        certentry &entry = table.entries[table.count++];
        entry.len = sizeof entry.bytes;
        entry.decoded = decodecertificate(reinterpret_cast<const char *>(object_.data()), length, entry.bytes, entry.len);
    }
    return true;
}

std::string installrun::outcometext(int outcome) const
{
    if (outcome == API_OK)
        return std::string(lit<" - успешно установлен\n">.view());
    if (outcome == RESULT_DUPLICATE && mode_ == mode::CERTIFICATES)
        return std::string(lit<" - Сертификат был загружен ранее: oбновление не требуется\n">.view());
    if (outcome == RESULT_DUPLICATE && mode_ == mode::BUSINESS)
        return std::string(lit<" - Список бизнес-систем был загружен ранее: обновление не требуется\n">.view());
    std::string text(lit<" - Ошибка при установке: ">.view());
    text += outcome == API_CAUGHT && !lasterror_.empty() ? std::string_view(lasterror_) : installresultmessage(outcome);
    text += "\n";
    return text;
}

void installrun::installfile(const std::string &filename, const std::string &path)
{
    // The file is opened by its bytes; what the user reads is Windows-1251 like every other
    // text of the installer (a Linux name is UTF-8, a Windows one is that code page already).
    const std::string word = files::shownname(filename);
    std::string content;
    if (!readfilecontent(path, content)) {
        ui_.message(std::string(lit<"Не удалось считать : \n">.view()) + files::shownname(path));
        error_ = true;
        return;
    }
    std::string encoded = percentencode(content);
    std::string line;
    int outcome = API_OK;
    if (mode_ == mode::NONE) {
        line = std::string(lit<"Файл ">.view()) + word +
               std::string(lit<" пропущен: перед ним не указан режим (-setcert или -setmc)\n">.view());
        texts_.details.append(line);
        error_ = true;
        return;
    }
    if (mode_ == mode::BUSINESS) {
        line = std::string(lit<"Список бизнес-систем ">.view()) + word;
        if (devcfg_.find("RQ271") != std::string::npos) {
            line += " - ";
            line += lit<"Прошивка Вашего электронного ключа (токена) не поддерживает загрузку бизнес систем\n">.view();
            texts_.details.append(line);
            error_ = true;
            return;
        }
        lasterror_.clear();
        outcome = guarded([&] { return api_.SetMC(encoded.c_str()); });
    } else {
        size_t length = object_.size();
        bool ok = decodecertificate(content.data(), content.size(), object_.data(), length);
        if (ok && (roots_->holds(object_.data(), length) || authorities_->holds(object_.data(), length))) {
            outcome = RESULT_DUPLICATE;
        } else {
            lasterror_.clear();
            outcome = guarded([&] { return api_.SetCertificate(encoded); });
        }
        line = std::string(lit<"Сертификат ">.view()) + word;
    }
    if (outcome != API_OK && outcome != RESULT_DUPLICATE)
        error_ = true;
    texts_.details.append(line + outcometext(outcome));
}

void installrun::walk()
{
    // The bundle folder the files are looked up in; when it cannot be had (it was removed,
    // or its path is longer than any buffer) no file word may become a path from the root.
    std::string directory, why;
    if (!files::currentdirectory(directory, why)) {
        ui_.message(std::string(lit<"Не удалось определить текущую папку, файлы не установлены: ">.view()) +
                    utf8toansi(why));
        error_ = true;
        return;
    }
    for (const auto &word : commandwords(inputs_.commandline)) {
        switch (classifyword(word)) {
        case wordkind::SETCERT:
            mode_ = mode::CERTIFICATES;
            texts_.details.append(lit<"\nУстановка сертификатов:\n">);
            break;
        case wordkind::SETMC:
            mode_ = mode::BUSINESS;
            texts_.details.append(lit<"\nУстановка бизнес-систем:\n">);
            break;
        case wordkind::FILENAME:
            installfile(word, files::joinpath(directory, word));
            break;
        }
    }
}

void installrun::results()
{
    while (ui_.shortresults(texts_.summary.text()) && ui_.detailedresults(texts_.summary.text(), texts_.details.text())) {
    }
}

runend installrun::run()
{
    if (!login() || !tokeninfo())
        return runend::STAYOPEN;
    if (!filltable(OBJ_TYPE_ROOT, *roots_, lit<"Не удалось получить список корневых сертификатов с токена ">,
                   lit<"Не удалось получить корневой сертификат с токена ">,
                   lit<"На токене больше 75 корневых сертификатов: с файлами сверены первые 75\n">))
        return runend::STAYOPEN;
    if (!filltable(OBJ_TYPE_CA, *authorities_, lit<"Не удалось получить список сертификатов УЦ с токена ">,
                   lit<"Не удалось получить сертификат УЦ с токена ">,
                   lit<"На токене больше 75 сертификатов УЦ: с файлами сверены первые 75\n">))
        return runend::STAYOPEN;
    walk();
    texts_.summary.append(error_ ? lit<"При выполнении установки возникли ошибки">.view()
                                 : lit<"Установка успешно выполнена!">.view());
    results();
    return runend::CLOSE;
}

} // namespace

installtexts::installtexts()
    : summary(SUMMARY_CAPACITY, cp1251::lit<"...">),
      details(DETAILS_CAPACITY, cp1251::lit<"\nОтчёт переполнен: дальнейшие строки не поместились.\n">)
{
}

runend runinstallation(const installinputs &inputs, const apifactory &makeapi, installerui &ui, installtexts &texts)
{
    std::unique_ptr<TokenWebApi> api = makeapi();
    return installrun(inputs, *api, ui, texts).run();
}
