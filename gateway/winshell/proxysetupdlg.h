// The proxy settings dialog (template IDD_PROXYSETUP): opens with the proxy of the last
// settings load, OK stores through gateway/shellcore/proxystore (the one settings writer,
// then the reload) and closes; a field refused keeps it open with the reason shown.
#pragma once

#include "common/win32ui/dialog.h"

struct proxyfields;
class tokenlink;

class CProxySetupDlg final : public win32ui::dialog {
public:
    explicit CProxySetupDlg(tokenlink &token);

private:
    bool oninit() override;
    bool oncommand(int id, int code) override;
    void onok() override;

    void showfields(const proxyfields &fields);
    proxyfields readfields() const;
    void updateenabling();

    tokenlink &device;
};
