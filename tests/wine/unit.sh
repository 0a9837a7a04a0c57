#!/bin/sh
# A unit test program under the Windows bed's Wine 10 (scripts/bed --wine): its status is
# the test's.
exec "$WINE_RUN" "$@"
