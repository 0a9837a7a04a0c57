#!/usr/bin/python3
"""A clipboard manager as a desktop session runs one (the freedesktop.org clipboard manager
protocol): it owns CLIPBOARD_MANAGER and, when a program that is ending asks it to
SAVE_TARGETS, takes the clipboard's text and serves it from then on.

  clipboardmanager.py LOG    "managing" once it owns the selection, "saved N" per handover
"""
import sys

from Xlib import X, Xatom, display
from Xlib.protocol import event

log = open(sys.argv[1], "a", buffering=1)
d = display.Display()
window = d.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
MANAGER, SAVE, CLIPBOARD, UTF8, TARGETS, HOLD = (
    d.intern_atom(n) for n in ("CLIPBOARD_MANAGER", "SAVE_TARGETS", "CLIPBOARD", "UTF8_STRING",
                               "TARGETS", "_SAVED_CLIPBOARD"))
window.set_selection_owner(MANAGER, X.CurrentTime)
d.flush()
log.write("managing\n")

saved = None
handover = None  # the SAVE_TARGETS request being served


def notify(request, prop):
    reply = event.SelectionNotify(time=request.time, requestor=request.requestor,
                                  selection=request.selection, target=request.target, property=prop)
    request.requestor.send_event(reply)
    d.flush()


while True:
    e = d.next_event()
    if e.type == X.SelectionRequest:
        if e.selection == MANAGER and e.target == SAVE:
            handover = e
            window.convert_selection(CLIPBOARD, UTF8, HOLD, e.time)
            d.flush()
        elif e.selection == CLIPBOARD and saved is not None and e.target in (TARGETS, UTF8):
            if e.target == TARGETS:
                e.requestor.change_property(e.property, Xatom.ATOM, 32, [TARGETS, UTF8])
            else:
                e.requestor.change_property(e.property, UTF8, 8, saved)
            notify(e, e.property)
        else:
            notify(e, X.NONE)
    elif e.type == X.SelectionNotify and handover is not None:
        ok = e.property != X.NONE
        if ok:
            saved = window.get_full_property(HOLD, X.AnyPropertyType).value
            window.set_selection_owner(CLIPBOARD, X.CurrentTime)
            log.write("saved %d\n" % len(saved))
        notify(handover, handover.property if ok else X.NONE)
        handover = None
