// Messages the user must see, raised by cores that know nothing of windows. The shell
// installs an implementation; until then messages go to standard error. An implementation
// must never make the network thread wait for the user: a modal box there would stall every
// channel and deadlock against stopnetwork.
#pragma once

class usermessages {
public:
    virtual ~usermessages() = default;
    // text is UTF-8.
    virtual void show(const char *text) = 0;
};

// Installs sink (null restores the standard-error default). Not owned.
void setusermessages(usermessages *sink);

// Shows text (UTF-8) through the installed sink.
void showusermessage(const char *text);
