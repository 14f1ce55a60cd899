/*
 * Works out which tables, views and routines the CREATE text of an item uses and hangs one record
 * for each finding on a string list. The scan settles the sql_mode and server version for the
 * parser, then walks the parsed references: each gets a database name and a kind from the
 * collections, has to pass the name and kind tests, and is handed to the list. From then on the
 * list entry is the only holder of the record, so a scan is paired with a later call that deletes
 * the records.
 */
#include "metadata/mysql/my_dependencies.h"

#include <memory>

#include "metadata/grammar/my_lexer.h"
#include "metadata/grammar/my_parser.h"
#include "metadata/mysql/my_database.h"
#include "metadata/mysql/my_meta_item.h"
#include "platform/string_list.h"
#include "platform/text_conv.h"

namespace dv {

const TClassInfo& TMyDepInfo::StaticClassInfo() {
  static const TClassInfo info{"TMyDepInfo", &TPersistent::StaticClassInfo(), {}};
  return info;
}

void TMyDepInfo::Assign(const TPersistent& source) {
  const auto* other = dynamic_cast<const TMyDepInfo*>(&source);
  if (!other) {
    TPersistent::Assign(source);
    return;
  }
  ObjectKind = other->ObjectKind;
  ObjectName = other->ObjectName;
  DatabaseName = other->DatabaseName;
  TriggerTable = other->TriggerTable;
}

namespace {

// A table or view lookup: a Windows server keeps names in lower case (and the parse folded the
// reference), elsewhere the collection's own case rule decides.
bool HoldsTableName(TMetaNamedItemCollection& collection, const std::string& name, bool windows) {
  return windows ? collection.FindByLowerName(name) != nullptr
                 : collection.FindByName(name) != nullptr;
}

// Routine names come from the parse in lower case.
bool HoldsRoutineName(const TMetaNamedItemCollection& collection, const std::string& name) {
  return collection.FindByLowerName(name) != nullptr;
}

}  // namespace

bool ScanMyDependencies(TStringList* list, TMyMetaItem& item, TMyDatabase& database,
                        std::uint8_t kind_filter) {
  if (!list) return true;
  const bool windows = database.IsServerWindows();
  const std::uint32_t sql_mode =
      item.SqlMode().empty() ? kMyParserDefaultSqlMode : MySqlModeFromText(item.SqlMode());
  if (sql_mode & mySqlModeOracle) return false;
  const std::uint32_t server_version =
      database.ServerVersion > 0 ? static_cast<std::uint32_t>(database.ServerVersion) : 0;
  const std::unique_ptr<TSqlParserCtx> context =
      ParseMySQL(item.GetCreateSQL(), windows, sql_mode, server_version);
  if (!context) return false;

  const std::string database_name = database.GetName();
  const std::string own_name = item.GetName();
  for (const TMyObjectRef& reference : context->Names) {
    if (reference.Kind == 0) continue;
    auto record = std::make_unique<TMyDepInfo>();
    record->ObjectName = reference.Name;
    if (database.LowerCaseNames && reference.Kind == myRefTable)
      record->ObjectName = AsciiLower(record->ObjectName);
    record->DatabaseName = reference.Qualifier.empty() ? database_name : reference.Qualifier;
    // A reference into another database is included from the start, since the collections here
    // cannot confirm it. For the others include stays false until a lookup below finds the name.
    bool include = windows ? !AnsiSameText(record->DatabaseName, database_name)
                           : record->DatabaseName != database_name;
    const std::string& name = record->ObjectName;
    switch (reference.Kind) {
      case myRefProcedure:
        record->ObjectKind = mokProcedure;
        if (!include) include = HoldsRoutineName(database.Procedures(), name);
        break;
      case myRefFunction:
        record->ObjectKind = mokFunction;
        if (!include) include = HoldsRoutineName(database.Functions(), name);
        break;
      // This kind of reference does not say whether a function or a procedure is meant, so the
      // functions are asked first. When neither collection holds the name, the kind stays
      // mokUnknown.
      case myRefRoutine:
        if (HoldsRoutineName(database.Functions(), name)) {
          record->ObjectKind = mokFunction;
          include = true;
        } else if (HoldsRoutineName(database.Procedures(), name)) {
          record->ObjectKind = mokProcedure;
          include = true;
        }
        break;
      case myRefTable:
        if (HoldsTableName(database.Views(), name, windows)) {
          record->ObjectKind = mokView;
          include = true;
        }
        // Asked after the views and without an else, so a name held by both ends as mokTable.
        if (HoldsTableName(database.Tables(), name, windows)) {
          record->ObjectKind = mokTable;
          include = true;
        }
        break;
      default:
        break;
    }
    if (!include || name == own_name) continue;
    // The filter names the kind to leave out: mokView drops the views and keeps everything else.
    if (kind_filter != mokAll && record->ObjectKind == kind_filter) continue;
    // A sorted list that ignores duplicates may keep its own entry: the record then goes.
    const int index = list->AddObject(record->ObjectName, record.get());
    // The record is released only when the entry at index really holds it. Otherwise the
    // unique_ptr still owns it and deletes it at the end of this pass.
    if (index >= 0 && index < list->Count() && list->Objects(index) == record.get())
      record.release();
  }
  return true;
}

void FreeMyDepInfos(TStringList& list) {
  for (int i = 0; i < list.Count(); ++i) {
    delete list.Objects(i);
    // Cleared right after the delete, so no entry points to a deleted record while the list is
    // emptied.
    list.SetObject(i, nullptr);
  }
  list.Clear();
}

}  // namespace dv
