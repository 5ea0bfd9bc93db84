#pragma once
// A map that holds at most a given number of entries: putting one more drops
// the one put longest ago. For the table's previews, which are wanted only
// for the rows in view, so a roster of any length holds a page or two of them.

#include <cstddef>
#include <list>
#include <map>
#include <utility>

namespace brinmoor::roster_window {

template <class Key, class Value>
class BoundedCache {
public:
    explicit BoundedCache(std::size_t capacity) : capacity_(capacity > 0 ? capacity : 1) {}

    // The value put for `key`, or null; valid until the next put or clear.
    [[nodiscard]] const Value* find(const Key& key) const {
        const auto found = index_.find(key);
        return found == index_.end() ? nullptr : &found->second->second;
    }

    // Puts `value` for `key` (replacing one there), dropping the oldest entry beyond the capacity.
    void put(const Key& key, Value value) {
        if (const auto found = index_.find(key); found != index_.end()) {
            entries_.erase(found->second);
            index_.erase(found);
        }
        entries_.emplace_back(key, std::move(value));
        index_.emplace(key, std::prev(entries_.end()));
        if (entries_.size() > capacity_) {
            index_.erase(entries_.front().first);
            entries_.pop_front();
        }
    }

    void clear() {
        index_.clear();
        entries_.clear();
    }

    [[nodiscard]] std::size_t size() const { return entries_.size(); }
    [[nodiscard]] std::size_t capacity() const { return capacity_; }

private:
    using Entries = std::list<std::pair<Key, Value>>;
    std::size_t capacity_;
    Entries entries_;  // oldest first
    std::map<Key, typename Entries::iterator> index_;
};

}  // namespace brinmoor::roster_window
