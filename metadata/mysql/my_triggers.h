// The triggers of a MySQL table: a collection owned by the table, read from the server's
// catalogue (information_schema.triggers; each body from the trigger's CREATE statement as the
// server shows it, since the catalogue may give string literals with their escapes resolved),
// with each trigger's CREATE text and change script.
//
// A trigger's name is its object name and its table is the owner of its collection. Changing a
// trigger (body, event, timing, name) logs its CREATE text from before the first change, so that
// the change script can drop the trigger as it is on the server and create it anew.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "metadata/mysql/my_meta_item.h"

namespace dv {

class TDataSet;
class TMyTable;

// The statement a trigger fires for.
enum TMyTriggerEvent : std::uint8_t { tevInsert = 0, tevUpdate = 1, tevDelete = 2 };
// When it fires.
enum TMyTriggerType : std::uint8_t { ttpAfter = 0, ttpBefore = 1 };

// Servers from 5.0.10 keep triggers in their catalogue; from 5.0.17 with their definer; from
// 5.1.21 they show a trigger's CREATE statement as it was given.
inline constexpr std::int32_t kMyTriggersFrom = 50010;
inline constexpr std::int32_t kMyTriggerDefinerFrom = 50017;
inline constexpr std::int32_t kMyShowCreateTriggerFrom = 50121;

class TMyTrigger : public TMySubItem {
 public:
  using TMySubItem::TMySubItem;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // The action statement (without leading line breaks).
  const std::string& Body() const { return body_; }
  // The place among the table's triggers of the same timing and event (1 first; 0 unknown),
  // and the session's character sets the server recorded at CREATE time (empty: unknown).
  std::int32_t ActionOrder() const { return action_order_; }
  const std::string& CharacterSetClient() const { return character_set_client_; }
  const std::string& CollationConnection() const { return collation_connection_; }
  std::uint8_t TriggerEvent() const { return trigger_event_; }
  std::uint8_t TriggerType() const { return trigger_type_; }

  // Each does nothing for the current value; otherwise, unless the trigger is loading, logs the
  // CREATE text from before the change as "redefined", then stores the value.
  void SetBody(const std::string& value);
  void SetTriggerEvent(std::uint8_t value);
  void SetTriggerType(std::uint8_t value);
  // As the setters above; the rename itself is logged by the inherited setter.
  void SetName(const std::string& value) override;

  // The name of the table that owns the trigger's collection; empty when none.
  std::string GetTableName() const;

  // From a trigger: body, event and timing, then the item's own assignment.
  void Assign(const TPersistent& source) override;
  // "CREATE [DEFINER=user@host] TRIGGER name TIMING EVENT ON table\r\n  FOR EACH ROW\r\nbody;"
  // The definer clause is there only when the trigger's definer is known.
  std::string GetCreateSQL() override;
  // "DROP TRIGGER name;" for Name, or the trigger's own name when Name is empty.
  std::string GetDropSQL(const std::string& name) override;
  // The script for the logged changes: drop, create, or drop and re-create. A re-creation logs
  // the former CREATE text as the undo statement (GetAlterSQL); it puts the trigger back at its
  // place among its table's triggers of the same timing and event (FOLLOWS the one before it, or
  // PRECEDES the one after it, where the server knows trigger order). A creation or
  // re-creation runs under the sql_mode and character sets the trigger was created with, and
  // the session's own are restored after it.
  std::string GetApplySQL() override;
  // The re-creation script followed by the undo statements of a previous script; the log is
  // empty afterwards.
  std::string GetModifySQL() override;
  // Reads event, timing, body, definer and sql_mode of this one trigger, without logging;
  // without a database nothing happens, and a trigger the server does not hold keeps its
  // values.
  void DoRefresh() override;

  // Adds to used_objects a record (TMyDepInfo, owned by the caller) for every table, view,
  // procedure and function the trigger's CREATE text refers to (the dependency scan); nothing
  // without a database. dependent_objects and refresh are not used: no text refers to a trigger.
  void GetDependencies(TStringList* dependent_objects, TStringList* used_objects,
                       bool refresh) override;

  // The row reader of the collection's trigger query (the dataset on one row; detail columns
  // only where the statement selected them).
  void ReadRow(TDataSet& dataset, bool details);

 private:
  // Logs the CREATE text as it is now as "redefined", unless the trigger is loading.
  void LogRedefined();

  // The CREATE text with an ordering clause after FOR EACH ROW ("" for none).
  std::string CreateText(const std::string& order_clause);
  // " FOLLOWS `x`" or " PRECEDES `y`" that keeps the trigger's place on re-creation; "" when
  // the server has no trigger order or the trigger has no neighbour.
  std::string OrderClause() const;
  std::string WithSessionSettings(const std::string& script) const;

  std::string body_;
  std::int32_t action_order_ = 0;
  std::string character_set_client_;
  std::string collation_connection_;
  bool sql_mode_known_ = false;
  std::uint8_t trigger_event_ = tevInsert;
  std::uint8_t trigger_type_ = ttpAfter;
};

class TMyTriggers : public TMySubItems {
 public:
  explicit TMyTriggers(TObject* owner) : TMySubItems(MetaItemFactory<TMyTrigger>(), owner, false) {}

  std::int32_t GetObjectType() const override { return 1; }
  TMyTrigger* GetItem(int index) const {
    return static_cast<TMyTrigger*>(TMySubItems::GetItem(index));
  }
  TMyTrigger* FindByName(const std::string& name, const std::string& qualifier = {}) {
    return static_cast<TMyTrigger*>(TMySubItems::FindByName(name, qualifier));
  }

  // The table's triggers with their details.
  void DoRefreshList() override;
  // The table's trigger names.
  void DoRefreshListFull() override;

 private:
  // Nothing is sent without a MySQL database from 5.0.10 on or when the owner is no table.
  void ReadTriggers(bool names_only);
};

// The action statement of a CREATE TRIGGER text as the server shows it: what follows
// "FOR EACH ROW" (and an ordering clause FOLLOWS/PRECEDES name) after the blanks. Names,
// strings and comments of the head are skipped as such. False when the text has no body.
bool MyTriggerBodyFromCreateText(std::string_view text, std::string& body);

// The definer text of the catalogue ("user@host") as a DEFINER clause value: user and host each
// backquoted, inner backquotes doubled; a definer without "@" (a role) is one quoted name.
std::string MyDefinerToSql(const std::string& definer);

}  // namespace dv
