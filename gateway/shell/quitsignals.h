// SIGTERM, SIGINT and SIGHUP end the gateway the way "Выход" does (network stopped, token
// disconnected), instead of killing it mid-exchange: a desktop session ends its programs
// with SIGTERM, and without a tray it is the only way to end the gateway.
#pragma once

#include <QObject>

class QSocketNotifier;

class quitsignals : public QObject {
    Q_OBJECT
public:
    // One per process; the handlers write to a close-on-exec socket pair.
    explicit quitsignals(QObject *parent = nullptr);
    ~quitsignals() override;

signals:
    void requested();

private:
    QSocketNotifier *notifier = nullptr;
};
