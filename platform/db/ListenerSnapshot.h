// A copy of a list of listeners (a dataset's sources, a source's links),
// taken before they are called in turn: a listener may add or remove
// listeners while it is called. A short list is copied onto the stack, since
// the lists are walked at every record move and a heap copy each time cost
// more than the listeners themselves.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace tavix::db {

template <class T>
class TListenerSnapshot {
public:
    explicit TListenerSnapshot(const std::vector<T*>& list) : size_(list.size())
    {
        if (size_ <= kLocal)
            std::copy(list.begin(), list.end(), local_);
        else
            heap_ = list;
    }
    TListenerSnapshot(const TListenerSnapshot&) = delete;
    TListenerSnapshot& operator=(const TListenerSnapshot&) = delete;

    T* const* begin() const { return size_ <= kLocal ? local_ : heap_.data(); }
    T* const* end() const { return begin() + size_; }

private:
    static constexpr std::size_t kLocal = 8;
    std::size_t size_;
    T* local_[kLocal];
    std::vector<T*> heap_;
};

} // namespace tavix::db
