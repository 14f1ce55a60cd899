// A string list for recently-used entries: it refuses duplicates (judged by IndexOf, so
// without regard to letter case unless CaseSensitive is set) and never grows beyond MaxCount,
// dropping its first (oldest) entry to make room for a new one.
#pragma once

#include <string>

#include "platform/string_list.h"

namespace dv {

class TMyLimitedStrings : public TStringList {
 public:
  // A negative max_count is stored as 0, no limit.
  explicit TMyLimitedStrings(int max_count = 0);

  int MaxCount() const { return max_count_; }
  void SetMaxCount(int value) { max_count_ = value < 0 ? 0 : value; }

  // -1 and no change for an entry already in the list; otherwise makes room and appends (or
  // for a sorted list inserts in order), returning the new entry's index.
  int Add(const std::string& s) override;
  int AddObject(const std::string& s, TObject* object) override;
  // A duplicate is silently ignored before anything else happens (whatever the index, nothing
  // is dropped). The index must lie in 0 .. Count (else EListError "List index out of bounds
  // (%d)", nothing changed); when the oldest entry is dropped to make room,
  // the entries after it move down one place and so does an index above 0: the new entry
  // lands in front of the entry that stood at index, or last for index Count.
  void Insert(int index, const std::string& s) override;
  void InsertObject(int index, const std::string& s, TObject* object) override;

 private:
  // Deletes entries at index 0 until n more fit (at most n deletions); returns how many were
  // deleted.
  int MakeRoom(int n);

  int max_count_ = 0;
};

}  // namespace dv
