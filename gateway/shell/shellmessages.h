// How the cores' messages reach the user in the tray program. On the user-interface thread
// a message is a modal box at once; from any other thread (the network thread) it is queued
// to the user-interface thread and the caller goes on at once: the network loop never waits
// for a person. While start-up is quiet ("/silent") messages are dropped.
#pragma once

#include "gateway/token/usermessages.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <atomic>
#include <mutex>

class shellmessages final : public QObject, public usermessages {
    Q_OBJECT
public:
    // Lives on the thread that creates it, which must be the user-interface thread.
    shellmessages();

    void show(const char *text) override;

    // Drops every message while set (start-up under "/silent").
    void setquiet(bool on) { quiet.store(on); }

private:
    void showqueued(const QString &text);

    std::atomic<bool> quiet{false};
    // Texts already queued and not yet shown: a repeat is not queued twice, so a failing
    // reload that runs over and over cannot stack up boxes.
    std::mutex lock;
    QSet<QString> pending;
};
