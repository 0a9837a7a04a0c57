// What happens when a reader or card goes away (gateway/token/readerwatcher says so, after
// readergrace's waits): the token is asked whether it is still there, and only a token that
// does not answer ends the program. Another reader or card leaving changes nothing.
#pragma once

class tokenlink;

// Whether the token answers INS_PING with 0.
bool tokenanswers(tokenlink &token);

// Whether the removal just reported ends the gateway: its network thread stops, the user is
// told and the program ends. False when it has already ended (networkstopped) or the token
// still answers.
bool removalends(tokenlink &token, bool networkstopped);
