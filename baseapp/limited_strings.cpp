#include "baseapp/limited_strings.h"

#include "platform/exceptions.h"
#include "platform/format.h"

namespace dv {

TMyLimitedStrings::TMyLimitedStrings(int max_count) {
  SetMaxCount(max_count);
}

int TMyLimitedStrings::MakeRoom(int n) {
  if (max_count_ == 0 || Count() < max_count_) return 0;
  int deleted = 0;
  while (deleted < n && Count() > 0) {
    Delete(0);
    ++deleted;
  }
  return deleted;
}

int TMyLimitedStrings::Add(const std::string& s) {
  return AddObject(s, nullptr);
}

int TMyLimitedStrings::AddObject(const std::string& s, TObject* object) {
  if (IndexOf(s) >= 0) return -1;
  MakeRoom(1);
  return TStringList::AddObject(s, object);
}

void TMyLimitedStrings::Insert(int index, const std::string& s) {
  InsertObject(index, s, nullptr);
}

void TMyLimitedStrings::InsertObject(int index, const std::string& s, TObject* object) {
  // A duplicate is ignored before anything else: no index check, nothing dropped.
  if (IndexOf(s) >= 0) return;
  // Refuse a bad index before anything is dropped.
  if (index < 0 || index > Count())
    throw EListError(Format("List index out of bounds (%d)", {index}));
  if (Sorted()) {
    // The base refuses it too; asking first keeps the list whole.
    TStringList::InsertObject(index, s, object);
    return;
  }
  const int dropped = MakeRoom(1);
  index -= dropped;
  if (index < 0) index = 0;
  TStringList::InsertObject(index, s, object);
}

}  // namespace dv
