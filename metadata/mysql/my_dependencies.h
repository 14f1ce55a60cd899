// The dependency scan of MySQL items: which tables, views, procedures and functions the CREATE
// text of a view, routine or trigger refers to. The text is parsed with the MySQL statement
// parser (lexed under the item's own sql_mode and the server's version), and every referenced
// name is checked against the catalogue collections of the given database.
//
// Each finding is a TMyDepInfo appended to a string list as the object of an entry whose string
// is the object's name. The caller owns the list and the records in it: FreeMyDepInfos deletes
// them. The scan never looks at what the list already holds, so a caller that scans several
// texts into one list gets an object as often as it was found.
//
// Nothing here talks to the server; the collections are taken as they are (a lookup in the
// tables may read the table list once when it was never read).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/persistent.h"

namespace dv {

class TMyDatabase;
class TMyMetaItem;
class TStringList;

// Object kinds, as the item collections report them (GetObjectType).
enum TMyObjectKind : std::uint8_t {
  mokTable = 0,
  mokTrigger = 1,
  mokField = 2,
  mokProcedure = 3,
  mokUDF = 4,
  mokFunction = 5,
  mokView = 6,
  mokForeignKey = 7,
  mokUnknown = 8,
  mokAll = 9,  // only as a filter: no kind is left out
};

// One object that a text refers to.
class TMyDepInfo : public TPersistent {
 public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  void Assign(const TPersistent& source) override;

  std::uint8_t ObjectKind = mokUnknown;
  std::string ObjectName;
  std::string DatabaseName;
  // The table of a trigger; set only by callers that record triggers (the scan leaves it empty).
  std::string TriggerTable;
};

// An item whose text a search for the items that use an object could not read (a text the
// parser cannot read, or a routine written in the Oracle mode): whether it uses the object is
// not known.
struct TMyUnreadObject {
  std::uint8_t ObjectKind = mokUnknown;
  std::string ObjectName;
  std::string DatabaseName;
  std::string TriggerTable;  // the table of a trigger

  bool operator==(const TMyUnreadObject&) const = default;
};

// Appends to list one new TMyDepInfo (with its ObjectName as the entry's string) for every
// object the text of item.GetCreateSQL() refers to, except objects of kind kind_filter (unless
// it is mokAll) and the item itself (same name, exactly). Taken are the references that name
// another database (the qualifier compared without regard to letter case on a Windows server,
// exactly elsewhere) and the references into this database (unqualified or qualified with its
// name) whose object its tables, views, procedures or functions hold. The kind is what this
// database's collections make of the name (a table wins over a view of the same name, CALL
// names a procedure, db.name() a function), also for a reference into another database;
// mokUnknown when they do not know it. Table names are recorded in lower case when the
// database's LowerCaseNames is set. A nil list gets nothing and the text is not read.
// Returns false when the parser cannot read the text, or when the item was created in the
// Oracle mode (its text follows another grammar): nothing is added, and what the item uses is
// unknown (not "nothing").
bool ScanMyDependencies(TStringList* list, TMyMetaItem& item, TMyDatabase& database,
                        std::uint8_t kind_filter);

// Deletes the objects of list's entries (the records) and empties the list.
void FreeMyDepInfos(TStringList& list);

}  // namespace dv
