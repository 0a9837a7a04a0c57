// Mends the harmless irregularities of response heads that older gate applications send,
// so their replies are forwarded instead of being answered with the gateway's 502. Each
// mend is one that RFC 9112 or RFC 9110 lets a proxy make, and the browser receives the
// mended head:
// - blanks between a field name and its colon are removed (RFC 9112 section 5.1);
// - an obsolete line folding (a line that begins with a blank continues the field before
//   it) becomes a single blank (RFC 9112 section 5.2);
// - a Content-Length that lists one value several times ("2, 2") becomes that value
//   (RFC 9110 section 8.6).
// Anything else stays as it came, so that the head reader refuses what is really
// ambiguous: lengths that differ, a blank line after the status line, a malformed name.
#pragma once

#include "gateway/http/headedit.h"

// Mends the response head held in head.data[0, head.headend). Every mend shortens the head,
// so it always fits; false only when head.failed was already set.
bool normaliseresponsehead(headedit &head);
