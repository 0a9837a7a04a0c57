#include "installer/app/core/boundedtext.h"

boundedtext::boundedtext(size_t capacity, std::string_view fullnote) : capacity_(capacity), fullnote_(fullnote)
{
    text_.reserve(capacity_);
}

bool boundedtext::append(std::string_view piece)
{
    if (full_)
        return false;
    // Room for the terminator and, always, for the note that may still have to follow.
    size_t room = capacity_ - 1 - fullnote_.size();
    if (text_.size() + piece.size() <= room) {
        text_ += piece;
        return true;
    }
    full_ = true;
    text_ += fullnote_;
    return false;
}
