// How the cores' messages reach the user in the tray program. On the user-interface thread
// a message is a modal box at once; from any other thread (the network thread) it is queued
// to the user-interface thread and the caller goes on at once: the network loop never waits
// for a person. What is dropped or not queued twice is gateway/shellcore/messagegate's.
#pragma once

#include "gateway/shellcore/messagegate.h"
#include "gateway/token/usermessages.h"

#include <QObject>

#include <string>

class shellmessages final : public QObject, public usermessages {
    Q_OBJECT
public:
    // Lives on the thread that creates it, which must be the user-interface thread.
    shellmessages();

    void show(const char *text) override;

    // Drops every message while set (start-up under "/silent").
    void setquiet(bool on) { gate.setquiet(on); }

private:
    void showqueued(const std::string &text);

    messagegate gate;
};
