// The proxy settings dialog: whether the gate is reached through an HTTPS proxy, and with
// which login. The settings live on the token: OK stores them there and reloads every
// setting from the token, so what the dialog shows next is what the token kept.
#pragma once

#include <QDialog>

#include <memory>

class tokenlink;
struct proxyfields;

namespace Ui {
class CProxySetupDlg;
}

class CProxySetupDlg : public QDialog {
    Q_OBJECT
public:
    // Opens with the proxy of the last settings load. token is used only by OK.
    CProxySetupDlg(tokenlink &token, QWidget *parent = nullptr);
    ~CProxySetupDlg() override;

    // OK: checks the fields (a message names a bad one and the dialog stays open), stores
    // the proxy entry on the token, reloads the settings and closes with Accepted.
    void accept() override;

private:
    void showfields(const proxyfields &fields);
    proxyfields readfields() const;
    void updateenabling();
    void showabout();

    std::unique_ptr<Ui::CProxySetupDlg> ui;
    tokenlink &device;
};
