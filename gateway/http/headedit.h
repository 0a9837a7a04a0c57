// In-place edits of a message head held at the front of a fixed buffer. Every edit is
// checked against the buffer's capacity before a byte moves; one that does not fit leaves
// the buffer untouched and marks the edit failed, so a caller refuses the message instead of
// writing past the buffer. Bytes after the head (a buffered body) move but never change.
#pragma once

#include "gateway/http/httpheader.h"

#include <cstddef>
#include <string_view>

struct headedit {
    char *data;          // the buffer
    std::size_t fill;    // data bytes held
    std::size_t cap;     // data bytes the buffer can hold
    std::size_t headend; // end of the head (just past its blank line); moves with every edit
    bool failed = false; // an edit did not fit; nothing was changed by it
    bool changed = false; // some edit moved or replaced bytes: the head must be read again
    // The head's field table, read before the edits; every edit moves its views along, so
    // the edits that look fields up read it instead of the lines. Null for a head that has
    // none (the mends before a response head is read).
    httpfields *fields = nullptr;

    // Replaces data[pos, pos + oldlen) (inside the head) by text, moving the rest of the
    // data. Returns false, and sets failed, when the result would not fit cap.
    bool replace(std::size_t pos, std::size_t oldlen, std::string_view text);

    // Offset of the first occurrence of text in data[from, headend), or npos.
    std::size_t find(std::string_view text, std::size_t from) const;

    // The same, ignoring ASCII letter case.
    std::size_t findnocase(std::string_view text, std::size_t from, std::size_t end) const;

    // The field table to read: fields, or an empty one when there is none.
    const httpfields &table() const;

    // Offset of a view into the buffer.
    std::size_t posof(std::string_view view) const { return static_cast<std::size_t>(view.data() - data); }

    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
};
