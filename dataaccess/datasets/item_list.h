// The record list of the data access layer: items handed out from blocks of 1024, each with a
// status, and a visible list over them that can be sorted and filtered through callbacks.
//
// Items never move: a body's address stays valid until the storage is cleared, so datasets may
// keep pointers to records. Deleting only marks an item; its memory (and whatever its body
// owns) is released when the storage is cleared or the list destroyed. Besides the visible list
// the list keeps the order list: every item of the storage in storage order, of which the first
// Taken() have been handed out; NaturalOrder() rebuilds the visible list from it.
//
// Positions are positions in the visible list. Range errors raise EListError with the texts
// "List Index Error at %d", "List Capacity Error at %d" and "List Count Error at %d". A list
// belongs to one thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace dv {

// The most items a list holds.
inline constexpr std::int32_t kMaxListSize = 134'217'727;
// Items per storage block.
inline constexpr std::int32_t kItemBlockSize = 1024;

// The status in front of every item.
enum TZItemStatus : std::uint8_t {
  zsUnused = 0,    // never handed out
  zsVisible = 1,   // in the visible list
  zsFiltered = 2,  // refused by the filter callback
  zsDeleted = 3,   // deleted; not handed out again until the storage is cleared
};

// Raise EListError with one of the messages below and the offending number.
[[noreturn]] void RaiseListIndexError(std::int64_t index);
[[noreturn]] void RaiseListCapacityError(std::int64_t capacity);
[[noreturn]] void RaiseListCountError(std::int64_t count);

template <typename Body>
struct TZItem {
  TZItemStatus Status = zsUnused;
  Body Data{};
};

template <typename Body>
class TZItemList {
 public:
  using Item = TZItem<Body>;
  // Negative, zero or positive as a sorts before, with or after b.
  using TSortCallback = std::function<int(const Body& a, const Body& b)>;
  // True: the body is visible.
  using TFilterCallback = std::function<bool(const Body& body)>;

  // body_size is the nominal size of a body; the item size is one more (the status).
  explicit TZItemList(std::int32_t body_size) : item_size_(body_size + 1) {}
  virtual ~TZItemList() = default;
  TZItemList(const TZItemList&) = delete;
  TZItemList& operator=(const TZItemList&) = delete;

  std::int32_t ItemSize() const { return item_size_; }
  std::int32_t Count() const { return static_cast<std::int32_t>(visible_.size()); }
  std::int32_t Taken() const { return taken_; }
  std::int32_t Capacity() const { return static_cast<std::int32_t>(order_.size()); }
  std::int32_t BlockCount() const { return static_cast<std::int32_t>(blocks_.size()); }
  bool Sorted() const { return sorted_; }

  const TSortCallback& SortCallback() const { return sort_callback_; }
  void SetSortCallback(TSortCallback callback) { sort_callback_ = std::move(callback); }
  const TFilterCallback& FilterCallback() const { return filter_callback_; }
  void SetFilterCallback(TFilterCallback callback) { filter_callback_ = std::move(callback); }

  // The visible body at a position ("List Index Error at %d" outside 0 .. Count() - 1).
  Body* ItemAt(std::int32_t position) const {
    CheckPosition(position);
    return &visible_[static_cast<std::size_t>(position)]->Data;
  }
  // The status of the visible item at a position.
  TZItemStatus StatusAt(std::int32_t position) const {
    CheckPosition(position);
    return visible_[static_cast<std::size_t>(position)]->Status;
  }

  // Makes room for n items (rounded up to whole blocks); never shrinks. "List Capacity Error
  // at %d" when n < Count() or n > kMaxListSize.
  void SetCapacity(std::int32_t n) {
    if (n < Count() || n > kMaxListSize) RaiseListCapacityError(n);
    if (n <= Capacity()) return;
    const std::int64_t rounded =
        (static_cast<std::int64_t>(n) + kItemBlockSize - 1) / kItemBlockSize * kItemBlockSize;
    const std::size_t new_blocks =
        static_cast<std::size_t>((rounded - Capacity()) / kItemBlockSize);
    // Everything that can fail happens before the list changes.
    std::vector<std::unique_ptr<Item[]>> fresh;
    fresh.reserve(new_blocks);
    for (std::size_t i = 0; i < new_blocks; ++i)
      fresh.push_back(std::make_unique<Item[]>(kItemBlockSize));
    // Geometric growth: a list filled block by block copies its pointers a bounded number of
    // times, not once per block.
    const auto wanted = static_cast<std::size_t>(rounded);
    if (order_.capacity() < wanted) order_.reserve(std::max(wanted, order_.capacity() * 2));
    if (visible_.capacity() < wanted) visible_.reserve(std::max(wanted, visible_.capacity() * 2));
    blocks_.reserve(blocks_.size() + new_blocks);
    for (auto& block : fresh) {
      for (std::int32_t i = 0; i < kItemBlockSize; ++i) order_.push_back(&block[i]);
      blocks_.push_back(std::move(block));
    }
  }

  // Hands out items until n are visible. "List Count Error at %d" when n <= Count() or
  // n > kMaxListSize.
  void SetCount(std::int32_t n) {
    if (n <= Count() || n > kMaxListSize) RaiseListCountError(n);
    const std::int64_t wanted = static_cast<std::int64_t>(taken_) + (n - Count());
    while (Capacity() < wanted) Grow();
    while (Count() < n) {
      Item* item = order_[static_cast<std::size_t>(taken_)];
      item->Status = zsVisible;
      visible_.push_back(item);
      ++taken_;
    }
  }

  // A new item at the end of the visible list.
  Body* Add() {
    SetCount(Count() + 1);
    return &visible_.back()->Data;
  }

  // A new item at a position (0 .. Count(); Count() appends), placed at the same spot among
  // the taken items so that the natural order keeps it there.
  Body* Insert(std::int32_t position) {
    if (position < 0 || position > Count()) RaiseListIndexError(position);
    Body* body = Add();
    MoveItem(Count() - 1, position);
    return body;
  }

  // Marks the item at a position deleted and takes it out of the visible list.
  Body* Delete(std::int32_t position) {
    CheckPosition(position);
    Item* item = visible_[static_cast<std::size_t>(position)];
    item->Status = zsDeleted;
    visible_.erase(visible_.begin() + position);
    return &item->Data;
  }

  // Deletes the body when it is visible; its former position or -1.
  std::int32_t Remove(const Body* body) {
    const std::int32_t position = IndexOf(body);
    if (position >= 0) Delete(position);
    return position;
  }

  // The first visible position holding the body, -1 if none.
  std::int32_t IndexOf(const Body* body) const {
    for (std::size_t i = 0; i < visible_.size(); ++i)
      if (&visible_[i]->Data == body) return static_cast<std::int32_t>(i);
    return -1;
  }

  void Exchange(std::int32_t i, std::int32_t j) {
    CheckPosition(i);
    CheckPosition(j);
    std::swap(visible_[static_cast<std::size_t>(i)], visible_[static_cast<std::size_t>(j)]);
  }

  // Moves the body at "from" to "to" in the visible list and its item to the place of the
  // "to" item in the order list. Nothing (nullptr) when from == to.
  Body* MoveItem(std::int32_t from, std::int32_t to) {
    if (from == to) return nullptr;
    CheckPosition(to);
    if (from < 0 || from >= Count()) RaiseListIndexError(to);
    Item* moved = visible_[static_cast<std::size_t>(from)];
    Item* target = visible_[static_cast<std::size_t>(to)];
    const std::int32_t from_order = IndexOfTakenItem(moved);
    const std::int32_t to_order = IndexOfTakenItem(target);
    if (from_order < 0 || to_order < 0) RaiseListIndexError(to);
    MoveWithin(visible_, from, to);
    MoveWithin(order_, from_order, to_order);
    return &moved->Data;
  }

  // The index of the body's item among the taken items of the order list, -1 if none.
  std::int32_t IndexOfTaken(const Body* body) const {
    for (std::int32_t i = 0; i < taken_; ++i)
      if (&order_[static_cast<std::size_t>(i)]->Data == body) return i;
    return -1;
  }

  // The item at an index of the order list ("List Index Error at %d" outside 0 .. Taken()-1).
  Item* TakenItem(std::int32_t index) const {
    if (index < 0 || index >= taken_) RaiseListIndexError(index);
    return order_[static_cast<std::size_t>(index)];
  }

  // Sorts the visible list with the sort callback (when there is one and something to sort);
  // the list counts as sorted afterwards in any case. Equal bodies may change their order.
  void Sort() {
    if (!visible_.empty() && sort_callback_) {
      std::stable_sort(visible_.begin(), visible_.end(), [this](const Item* a, const Item* b) {
        return sort_callback_(a->Data, b->Data) < 0;
      });
    }
    sorted_ = true;
  }

  // The visible list rebuilt from the visible items in storage order; not sorted afterwards.
  void NaturalOrder() {
    visible_.clear();
    for (std::int32_t i = 0; i < taken_; ++i) {
      Item* item = order_[static_cast<std::size_t>(i)];
      if (item->Status == zsVisible) visible_.push_back(item);
    }
    sorted_ = false;
  }

  // Offers every taken item that is not deleted to the filter callback, in storage order, and
  // rebuilds the visible list from those accepted; sorts again when the list is sorted. Nothing
  // without a filter callback.
  void ApplyFilter() {
    if (!filter_callback_) return;
    visible_.clear();
    for (std::int32_t i = 0; i < taken_; ++i) {
      Item* item = order_[static_cast<std::size_t>(i)];
      if (item->Status == zsDeleted) continue;
      if (filter_callback_(item->Data)) {
        item->Status = zsVisible;
        visible_.push_back(item);
      } else {
        item->Status = zsFiltered;
      }
    }
    if (sorted_) Sort();
  }

  // Asks the filter callback again about the body at a position: refused, it leaves the
  // visible list (true); accepted, it stays (false). Without a filter callback: true, nothing
  // changes.
  bool RecheckItem(std::int32_t position) {
    CheckPosition(position);
    if (!filter_callback_) return true;
    Item* item = visible_[static_cast<std::size_t>(position)];
    if (filter_callback_(item->Data)) return false;
    item->Status = zsFiltered;
    visible_.erase(visible_.begin() + position);
    return true;
  }

  // One more block of storage ("List Capacity Error at %d" when the list is full).
  virtual void Grow() {
    const std::int64_t next = static_cast<std::int64_t>(Capacity()) + kItemBlockSize;
    if (Capacity() >= kMaxListSize) RaiseListCapacityError(next);
    SetCapacity(static_cast<std::int32_t>(std::min<std::int64_t>(next, kMaxListSize)));
  }

  // Releases the storage: every item and what its body owns. Callbacks and the sorted flag
  // stay.
  virtual void Clear() {
    std::vector<Item*>().swap(visible_);
    std::vector<Item*>().swap(order_);
    std::vector<std::unique_ptr<Item[]>>().swap(blocks_);
    taken_ = 0;
  }

 protected:
  void SetItemSize(std::int32_t item_size) { item_size_ = item_size; }
  // Puts an item at the end of the visible list without touching its status.
  void AppendVisible(Item* item) { visible_.push_back(item); }

 private:
  void CheckPosition(std::int32_t position) const {
    if (position < 0 || position >= Count()) RaiseListIndexError(position);
  }
  std::int32_t IndexOfTakenItem(const Item* item) const {
    for (std::int32_t i = 0; i < taken_; ++i)
      if (order_[static_cast<std::size_t>(i)] == item) return i;
    return -1;
  }
  static void MoveWithin(std::vector<Item*>& list, std::int32_t from, std::int32_t to) {
    auto first = list.begin();
    if (from < to)
      std::rotate(first + from, first + from + 1, first + to + 1);
    else
      std::rotate(first + to, first + from, first + from + 1);
  }

  std::vector<std::unique_ptr<Item[]>> blocks_;
  std::vector<Item*> visible_;
  std::vector<Item*> order_;
  std::int32_t item_size_;
  std::int32_t taken_ = 0;
  bool sorted_ = false;
  TSortCallback sort_callback_;
  TFilterCallback filter_callback_;
};

}  // namespace dv
