/*
 * Keeps a list of strings, each with an object pointer that may be null, and converts it to and
 * from delimited text, plain lines and name/value pairs. New items pass through AddObject, which
 * appends them or, while sorted_ is set, lets Find choose the place and duplicates_ decide about
 * equal strings. Calls that would put text at a place of the caller's choosing throw while the
 * list is sorted, so the binary search can rely on the order. Edits end in Changed, which calls
 * OnChange at once or, while update_count_ is above zero, leaves a single call to the final
 * EndUpdate.
 */
#include "platform/string_list.h"

#include <algorithm>
#include <string>
#include <utility>

#include "platform/exceptions.h"
#include "platform/text_conv.h"
#include "platform/update_guard.h"

namespace dv {
namespace {

constexpr char kSortedListError[] = "Operation not allowed on sorted list";
constexpr char kDuplicateString[] = "String list does not allow duplicates";

bool IsBlank(char c) {
  // The cast matters where char is signed: bytes from 0x80 up, such as those of UTF-8 letters,
  // would otherwise be negative and count as blanks.
  return static_cast<unsigned char>(c) <= ' ';
}

// Items joined by delimiter; an item holding a blank (any char <= ' '), the quote or the
// delimiter is quoted. A list of one empty item gives two quote chars so that it reads back.
std::string JoinDelimited(const TStringList& list, char delimiter, char quote) {
  const int count = list.Count();
  // Without this case the result would be an empty text, which SplitDelimited reads as no items at
  // all.
  if (count == 1 && list[0].empty()) return std::string(2, quote);
  std::string out;
  for (int i = 0; i < count; ++i) {
    if (i > 0) out += delimiter;
    const std::string& item = list[i];
    bool needs_quotes = false;
    for (char c : item) {
      if (IsBlank(c) || c == quote || c == delimiter) {
        needs_quotes = true;
        break;
      }
    }
    out += needs_quotes ? QuotedStr(item, quote) : item;
  }
  return out;
}

// Splits at delimiters and at unquoted blanks. A quoted item runs to the closing quote (two
// quotes stand for one; a missing closing quote takes the rest). A delimiter that ends the text
// adds an empty item. Blanks here are the chars 0..' ' (a NUL byte counts as a blank, so it
// can never stop the scan from advancing).
std::vector<std::string> SplitDelimited(std::string_view text, char delimiter, char quote) {
  // For example, with ',' and '"' the text a "b c",,d gives four items: a, b c, an empty one and
  // d. The blank after a separates just as a comma does, and the second comma yields the empty
  // item because the unquoted scan stops on it at once.
  std::vector<std::string> items;
  const size_t n = text.size();
  size_t p = 0;
  auto skip_blanks = [&] {
    while (p < n && IsBlank(text[p])) ++p;
  };
  skip_blanks();
  while (p < n) {
    std::string item;
    if (text[p] == quote) {
      ++p;
      while (p < n) {
        if (text[p] == quote) {
          if (p + 1 < n && text[p + 1] == quote) {
            item += quote;
            p += 2;
          } else {
            ++p;
            break;
          }
        } else {
          item += text[p++];
        }
      }
    } else {
      const size_t start = p;
      while (p < n && !IsBlank(text[p]) && text[p] != delimiter) ++p;
      item.assign(text.substr(start, p - start));
    }
    items.push_back(std::move(item));
    skip_blanks();
    if (p < n && text[p] == delimiter) {
      // An empty item between two delimiters comes from the next round of the loop, but after the
      // last character there is no next round, so "a," needs its second item added here.
      if (p + 1 == n) items.emplace_back();
      ++p;
      skip_blanks();
    }
  }
  return items;
}

// Stable merge sort of the positions 0..count-1; less(a, b) may be any function (a comparison
// that is not a strict weak order gives some order, never an access outside the range).
template <class Less>
std::vector<int> SortedPositions(int count, const Less& less) {
  // Works bottom-up: runs of width items are merged in pairs into buffer, then the two vectors
  // swap roles and width doubles. With 5 items the widths are 1, 2 and 4; in the last pass the
  // runs are 0..3 and 4..4.
  std::vector<int> order(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) order[static_cast<size_t>(i)] = i;
  std::vector<int> buffer(order.size());
  for (size_t width = 1; width < order.size(); width *= 2) {
    for (size_t lo = 0; lo < order.size(); lo += 2 * width) {
      // Clamping both ends covers a short last run; when no right-hand run is left, mid equals hi
      // and the left run is simply copied.
      const size_t mid = std::min(lo + width, order.size());
      const size_t hi = std::min(lo + 2 * width, order.size());
      size_t a = lo, b = mid, out = lo;
      while (a < mid && b < hi) buffer[out++] = less(order[b], order[a]) ? order[b++] : order[a++];
      while (a < mid) buffer[out++] = order[a++];
      while (b < hi) buffer[out++] = order[b++];
    }
    order.swap(buffer);
  }
  return order;
}

}  // namespace

// The object pointers are copied, not the objects, so both lists refer to the same ones. OnChange
// and the update state are not taken over.
TStringList::TStringList(const TStringList& other)
    : TPersistent(other),
      items_(other.items_),
      sorted_(other.sorted_),
      case_sensitive_(other.case_sensitive_),
      duplicates_(other.duplicates_),
      delimiter_(other.delimiter_),
      quote_char_(other.quote_char_),
      name_value_separator_(other.name_value_separator_) {}

// Takes over the settings along with the items, unlike Assign, which adds the items under this
// list's own rules. OnChange stays as it was and is notified through Changed.
TStringList& TStringList::operator=(const TStringList& other) {
  if (this == &other) return *this;
  items_ = other.items_;
  sorted_ = other.sorted_;
  case_sensitive_ = other.case_sensitive_;
  duplicates_ = other.duplicates_;
  delimiter_ = other.delimiter_;
  quote_char_ = other.quote_char_;
  name_value_separator_ = other.name_value_separator_;
  Changed();
  return *this;
}

const TClassInfo& TStringList::StaticClassInfo() {
  static const TClassInfo info{"TStringList", &TPersistent::StaticClassInfo(), {}};
  return info;
}

// The limit is exclusive: callers pass Count() for an existing item, or Count() + 1 where the
// position after the last one is valid too.
void TStringList::CheckIndex(int index, int limit) const {
  if (index < 0 || index >= limit)
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

const std::string& TStringList::Strings(int index) const {
  CheckIndex(index, Count());
  return items_[static_cast<size_t>(index)].text;
}

void TStringList::SetString(int index, const std::string& value) {
  if (sorted_) throw EListError(kSortedListError);
  CheckIndex(index, Count());
  items_[static_cast<size_t>(index)].text = value;
  Changed();
}

TObject* TStringList::Objects(int index) const {
  CheckIndex(index, Count());
  return items_[static_cast<size_t>(index)].object;
}

// Allowed on a sorted list as well, since the order depends on the text alone.
void TStringList::SetObject(int index, TObject* object) {
  CheckIndex(index, Count());
  items_[static_cast<size_t>(index)].object = object;
  Changed();
}

int TStringList::Add(const std::string& s) {
  return AddObject(s, nullptr);
}

// Returns the index of the item, new or already there. Duplicates_ counts only while the list is
// sorted; an unsorted list appends every string.
int TStringList::AddObject(const std::string& s, TObject* object) {
  int index = Count();
  if (sorted_) {
    if (Find(s, index)) {
      switch (duplicates_) {
        case TDuplicates::dupIgnore:
          // The list stays untouched: the object passed in is dropped, the existing item keeps its
          // own, and no change is reported.
          return index;
        case TDuplicates::dupError:
          throw EListError(kDuplicateString);
        case TDuplicates::dupAccept:
          // After the equal items, so that equal strings keep the order they were added in.
          while (index < Count() && CompareStrings(items_[static_cast<size_t>(index)].text, s) == 0)
            ++index;
          break;
      }
    }
  }
  InsertItem(index, s, object);
  return index;
}

void TStringList::Insert(int index, const std::string& s) {
  InsertObject(index, s, nullptr);
}

void TStringList::InsertObject(int index, const std::string& s, TObject* object) {
  if (sorted_) throw EListError(kSortedListError);
  // Count() + 1 lets an index equal to Count() append.
  CheckIndex(index, Count() + 1);
  InsertItem(index, s, object);
}

// Checks neither index nor sort order; the callers must have done both. The temporary Item copies
// s before the vector shifts, so s may refer to an item of this list.
void TStringList::InsertItem(int index, const std::string& s, TObject* object) {
  items_.insert(items_.begin() + index, Item{s, object});
  Changed();
}

// Needs no check of sorted_, because removing an item leaves the others in order. The item's
// object is not deleted.
void TStringList::Delete(int index) {
  CheckIndex(index, Count());
  items_.erase(items_.begin() + index);
  Changed();
}

void TStringList::Clear() {
  if (items_.empty()) return;
  items_.clear();
  Changed();
}

void TStringList::Exchange(int index1, int index2) {
  if (sorted_) throw EListError(kSortedListError);
  CheckIndex(index1, Count());
  CheckIndex(index2, Count());
  std::swap(items_[static_cast<size_t>(index1)], items_[static_cast<size_t>(index2)]);
  Changed();
}

void TStringList::Move(int from, int to) {
  if (sorted_) throw EListError(kSortedListError);
  CheckIndex(from, Count());
  CheckIndex(to, Count());
  if (from == to) return;
  // The index to is the item's place in the finished list: moving 0 to 2 in a, b, c, d first
  // leaves b, c, d and then gives b, c, a, d.
  Item item = std::move(items_[static_cast<size_t>(from)]);
  items_.erase(items_.begin() + from);
  items_.insert(items_.begin() + to, std::move(item));
  Changed();
}

void TStringList::AddStrings(const TStringList& other) {
  // Adding to items_ while looping over it would invalidate the iteration, hence the copy; a list
  // added to itself thus gets each original item offered once.
  const std::vector<Item> source = other.items_;  // other may be this list
  {
    TUpdateGuard update(*this);
    for (const Item& item : source) AddObject(item.text, item.object);
  }
}

// Gives the order that sorting, searching and the duplicate check share. The sign tells the order
// and 0 means equal; a change of this rule requires a sorted list to be sorted again, as
// SetCaseSensitive does.
int TStringList::CompareStrings(std::string_view a, std::string_view b) const {
  if (case_sensitive_) {
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  return CompareText(a, b);
}

int TStringList::IndexOf(std::string_view s) const {
  if (sorted_) {
    // Needs no initial value, as Find sets it whether or not it finds the string.
    int index;
    return Find(s, index) ? index : -1;
  }
  for (int i = 0; i < Count(); ++i)
    if (CompareStrings(items_[static_cast<size_t>(i)].text, s) == 0) return i;
  return -1;
}

int TStringList::IndexOfObject(const TObject* object) const {
  for (int i = 0; i < Count(); ++i)
    if (items_[static_cast<size_t>(i)].object == object) return i;
  return -1;
}

// On success index is the first equal item; otherwise it is the place where s belongs, which
// AddObject uses for inserting. In an unsorted list that is the end.
bool TStringList::Find(std::string_view s, int& index) const {
  if (!sorted_) {
    // Binary search means nothing on an unsorted list: look at every item instead.
    for (int i = 0; i < Count(); ++i) {
      if (CompareStrings(items_[static_cast<size_t>(i)].text, s) == 0) {
        index = i;
        return true;
      }
    }
    index = Count();
    return false;
  }
  // The first item not less than s.
  int lo = 0, hi = Count();
  // Items before lo are less than s, and those from hi on are not. Looking for d in a, c, e: mid 1
  // moves lo to 2, mid 2 moves hi to 2, so index is 2 and the result false.
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (CompareStrings(items_[static_cast<size_t>(mid)].text, s) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  index = lo;
  return lo < Count() && CompareStrings(items_[static_cast<size_t>(lo)].text, s) == 0;
}

std::string TStringList::Names(int index) const {
  const std::string& line = Strings(index);
  // The first separator splits the line, so with '=' the line a=b=c has the name a and the value
  // b=c. A line without a separator has neither.
  const size_t sep = line.find(name_value_separator_);
  return sep == std::string::npos ? std::string() : line.substr(0, sep);
}

std::string TStringList::ValueFromIndex(int index) const {
  const std::string& line = Strings(index);
  const size_t sep = line.find(name_value_separator_);
  return sep == std::string::npos ? std::string() : line.substr(sep + 1);
}

// Scans from the start even when sorted, because the order is that of whole lines, not of names.
// The first match wins, and names follow the list's case rule.
int TStringList::IndexOfName(std::string_view name) const {
  for (int i = 0; i < Count(); ++i) {
    const std::string& line = items_[static_cast<size_t>(i)].text;
    const size_t sep = line.find(name_value_separator_);
    if (sep != std::string::npos &&
        CompareStrings(std::string_view(line).substr(0, sep), name) == 0)
      return i;
  }
  return -1;
}

// A missing name and an empty value both give an empty string; IndexOfName tells them apart.
std::string TStringList::Values(std::string_view name) const {
  const int i = IndexOfName(name);
  return i < 0 ? std::string() : ValueFromIndex(i);
}

// An empty value removes the line instead of storing it. When several lines have the name, only
// the first is affected.
void TStringList::SetValue(std::string_view name, const std::string& value) {
  const int i = IndexOfName(name);
  if (value.empty()) {
    if (i >= 0) Delete(i);
    return;
  }
  // Built before any edit, so name and value may refer to text held in this list.
  std::string line(name);
  line += name_value_separator_;
  line += value;
  if (!sorted_) {
    if (i >= 0)
      SetString(i, line);
    else
      Add(line);
    return;
  }
  // A sorted list cannot change a line in place: replace it, keeping the order.
  {
    TUpdateGuard update(*this);
    if (i >= 0) Delete(i);
    Add(line);
  }
}

std::string TStringList::CommaText() const {
  return JoinDelimited(*this, ',', '"');
}

void TStringList::SetCommaText(std::string_view text) {
  // Split into separate strings before Clear, so text may point into this list's own items. Add
  // then applies the sort order and duplicates_, so the result can differ from the order in the
  // text.
  const std::vector<std::string> items = SplitDelimited(text, ',', '"');
  {
    TUpdateGuard update(*this);
    Clear();
    for (const std::string& item : items) Add(item);
  }
}

std::string TStringList::DelimitedText() const {
  return JoinDelimited(*this, delimiter_, quote_char_);
}

void TStringList::SetDelimitedText(std::string_view text) {
  const std::vector<std::string> items = SplitDelimited(text, delimiter_, quote_char_);
  {
    TUpdateGuard update(*this);
    Clear();
    for (const std::string& item : items) Add(item);
  }
}

// Every line gets a '\n', the last one too, so a list with one empty item gives "\n" and an empty
// list gives an empty text.
std::string TStringList::Text() const {
  std::string out;
  for (const Item& item : items_) {
    out += item.text;
    out += '\n';
  }
  return out;
}

void TStringList::SetText(std::string_view text) {
  std::vector<std::string> lines;
  size_t p = 0;
  const size_t n = text.size();
  while (p < n) {
    // A line ends at "\r\n", '\r' or '\n'. The text "a\r\n\nb\n" gives a, an empty line and b; the
    // final line end adds no further item.
    const size_t start = p;
    while (p < n && text[p] != '\r' && text[p] != '\n') ++p;
    lines.emplace_back(text.substr(start, p - start));
    if (p < n && text[p] == '\r') {
      ++p;
      if (p < n && text[p] == '\n') ++p;
    } else if (p < n) {
      ++p;  // '\n'
    }
  }
  {
    TUpdateGuard update(*this);
    Clear();
    for (const std::string& line : lines) Add(line);
  }
}

void TStringList::Sort() {
  if (sorted_) return;  // already in order
  CustomSort([](const TStringList& list, int a, int b) {
    return list.CompareStrings(list.items_[static_cast<size_t>(a)].text,
                               list.items_[static_cast<size_t>(b)].text);
  });
}

void TStringList::CustomSort(const std::function<int(const TStringList&, int, int)>& compare) {
  if (sorted_ || Count() < 2) return;
  // Sorting positions rather than items keeps the list intact while compare looks at it by index.
  // Items are moved only afterwards, each exactly once, since order is a permutation.
  const std::vector<int> order =
      SortedPositions(Count(), [&](int a, int b) { return compare(*this, a, b) < 0; });
  std::vector<Item> sorted;
  sorted.reserve(items_.size());
  for (int i : order) sorted.push_back(std::move(items_[static_cast<size_t>(i)]));
  items_.swap(sorted);
  Changed();
}

void TStringList::SetSorted(bool value) {
  if (value == sorted_) return;
  // Must come before the flag is set, because CustomSort does nothing on a list marked as sorted.
  // Switching the flag off leaves the items where they are.
  if (value) Sort();
  sorted_ = value;
}

void TStringList::SetCaseSensitive(bool value) {
  if (value == case_sensitive_) return;
  case_sensitive_ = value;
  if (sorted_) {
    // The order depends on the case rule: sort again under the new one.
    sorted_ = false;
    Sort();
    sorted_ = true;
  }
}

void TStringList::Assign(const TPersistent& source) {
  const auto* other = dynamic_cast<const TStringList*>(&source);
  if (!other) {
    TPersistent::Assign(source);
    return;
  }
  if (other == this) return;
  {
    TUpdateGuard update(*this);
    Clear();
    AddStrings(*other);
  }
}

// Compares the texts byte by byte and in order; objects, settings and the case rule play no part.
bool TStringList::Equals(const TStringList& other) const {
  if (Count() != other.Count()) return false;
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].text != other.items_[i].text) return false;
  return true;
}

void TStringList::EndUpdate() {
  // A call without a matching open update is ignored, so the count cannot go below zero.
  if (update_count_ == 0) return;
  if (--update_count_ == 0 && changed_while_updating_) {
    // Reset before the call, so that changes the handler makes inside an update of its own are
    // recorded afresh.
    changed_while_updating_ = false;
    if (OnChange) OnChange(*this);
  }
}

void TStringList::Changed() {
  if (update_count_ > 0) {
    changed_while_updating_ = true;
    return;
  }
  if (OnChange) OnChange(*this);
}

// A quote inside the text is doubled, which SplitDelimited turns back into one: a"b becomes
// "a""b".
std::string QuotedStr(std::string_view text, char quote) {
  std::string out;
  out.reserve(text.size() + 2);
  out += quote;
  for (char c : text) {
    out += c;
    if (c == quote) out += quote;
  }
  out += quote;
  return out;
}

}  // namespace dv
