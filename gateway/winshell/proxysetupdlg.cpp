#include "gateway/winshell/proxysetupdlg.h"

#include "gateway/shellcore/proxyform.h"
#include "gateway/shellcore/proxystore.h"
#include "gateway/token/gatesettings.h"
#include "gateway/winshell/aboutdlg.h"

#include "resource.h"

CProxySetupDlg::CProxySetupDlg(tokenlink &token) : dialog(IDD_PROXYSETUP), device(token) {}

bool CProxySetupDlg::oninit()
{
    gatesettings settings;
    readgatesettings(settings);
    showfields(proxyfieldsfrom(settings.proxytext, settings.proxycredentials));
    return true;
}

void CProxySetupDlg::showfields(const proxyfields &fields)
{
    setchecked(IDC_USEPROXY, fields.useproxy);
    settext(IDC_PROXYHOST, fields.host);
    settext(IDC_PROXYPORT, fields.port);
    setchecked(IDC_AUTHENTICATE, fields.authenticate);
    settext(IDC_PROXYLOGIN, fields.login);
    settext(IDC_PROXYPASSWORD, fields.password);
    updateenabling();
}

proxyfields CProxySetupDlg::readfields() const
{
    proxyfields fields;
    fields.useproxy = checked(IDC_USEPROXY);
    fields.host = text(IDC_PROXYHOST);
    fields.port = text(IDC_PROXYPORT);
    fields.authenticate = checked(IDC_AUTHENTICATE);
    fields.login = text(IDC_PROXYLOGIN);
    fields.password = text(IDC_PROXYPASSWORD);
    return fields;
}

void CProxySetupDlg::updateenabling()
{
    bool proxy = checked(IDC_USEPROXY);
    enable(IDC_PROXYHOST, proxy);
    enable(IDC_PROXYPORT, proxy);
    bool login = checked(IDC_AUTHENTICATE);
    enable(IDC_PROXYLOGIN, login);
    enable(IDC_PROXYPASSWORD, login);
}

bool CProxySetupDlg::oncommand(int id, int code)
{
    if ((id == IDC_USEPROXY || id == IDC_AUTHENTICATE) && code == BN_CLICKED) {
        updateenabling();
        return true;
    }
    if (id == IDC_PROXYABOUT && code == BN_CLICKED) {
        CAboutDlg about;
        about.runmodal(handle());
        return true;
    }
    return dialog::oncommand(id, code);
}

void CProxySetupDlg::onok()
{
    proxyfields fields = readfields();
    // The port first, as a data exchange takes it: refused, it gets the focus with its text
    // selected, and the message is the one the text check would give.
    unsigned port = 0;
    if (fields.useproxy && !readunsigned(IDC_PROXYPORT, 0, 65535, port, portproblem()))
        return;
    std::u16string error;
    if (!storeproxy(device, fields, error)) {
        if (!error.empty())
            warn(error);
        return;
    }
    end(IDOK);
}
