// The dependency records of the MySQL model as tests compare them: a list that receives
// TMyDepInfo records and frees them when it goes, its records as plain values, and an item
// whose text a test sets.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "metadata/mysql/my_dependencies.h"
#include "metadata/mysql/my_meta_item.h"
#include "platform/string_list.h"

namespace dv {

// How a test failure shows an unread object.
inline void PrintTo(const TMyUnreadObject& object, std::ostream* out) {
  *out << "{" << int{object.ObjectKind} << ", " << object.ObjectName << ", " << object.DatabaseName
       << ", " << object.TriggerTable << "}";
}

}  // namespace dv

namespace dv::test {

struct Dep {
  std::string name;
  std::string database;
  int kind = mokUnknown;

  bool operator<(const Dep& other) const {
    return std::tie(kind, name, database) < std::tie(other.kind, other.name, other.database);
  }
  bool operator==(const Dep&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Dep& dep) {
  return out << "{" << dep.name << ", " << dep.database << ", " << dep.kind << "}";
}

// An item whose CREATE text is whatever the test sets.
class TextItem : public TMyMetaItem {
 public:
  using TMyMetaItem::TMyMetaItem;
  std::string Text;
  std::string GetCreateSQL() override { return Text; }
};

class DepList {
 public:
  DepList() = default;
  DepList(const DepList&) = delete;
  DepList& operator=(const DepList&) = delete;
  ~DepList() { FreeMyDepInfos(list_); }

  TStringList* get() { return &list_; }
  int Count() const { return list_.Count(); }

  // The records in list order; each entry's string must be its record's object name, and with
  // from_scan no record may name a trigger table (the scan never sets one).
  std::vector<Dep> Records(bool from_scan = false) const {
    std::vector<Dep> records;
    for (int i = 0; i < list_.Count(); ++i) {
      const auto* info = dynamic_cast<const TMyDepInfo*>(list_.Objects(i));
      if (!info) {
        ADD_FAILURE() << "entry " << i << " holds no record";
        continue;
      }
      EXPECT_EQ(list_.Strings(i), info->ObjectName);
      if (from_scan) {
        EXPECT_EQ(info->TriggerTable, "");
      }
      records.push_back({info->ObjectName, info->DatabaseName, info->ObjectKind});
    }
    return records;
  }
  std::multiset<Dep> Set() const {
    const std::vector<Dep> records = Records();
    return {records.begin(), records.end()};
  }

 private:
  TStringList list_;
};

}  // namespace dv::test
