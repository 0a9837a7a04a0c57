// A text of fixed capacity that grows by whole pieces. When a piece no longer fits, a note
// saying so takes its place once, so a reader never sees a line cut mid-way or silently lost.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class boundedtext {
public:
    // capacity counts the terminator, as a C buffer would; fullnote (Windows-1251) is
    // appended instead of the first piece that does not fit.
    boundedtext(size_t capacity, std::string_view fullnote);

    // Appends piece whole and returns true, or appends the note (once) and returns false.
    bool append(std::string_view piece);

    const std::string &text() const { return text_; }
    bool full() const { return full_; }
    size_t capacity() const { return capacity_; }

private:
    size_t capacity_;
    std::string fullnote_;
    std::string text_;
    bool full_ = false;
};
