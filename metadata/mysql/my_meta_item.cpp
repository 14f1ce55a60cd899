/*
 * Carries edits of a catalogue item to the server and back out again. Setters log a change only
 * when the value really differs. Apply runs the apply script first and the inherited step second,
 * while CancelChanges may run the log's undo statements before the inherited cancel. Without a
 * MySQL owner database both skip the server and do only the inherited part.
 */
#include "metadata/mysql/my_meta_item.h"

#include "metadata/mysql/my_database.h"
#include "platform/format.h"

namespace dv {

// The base class needs the finished message, so a lambda builds it inside the initializer, where a
// formatting error can still be caught.
EMySQLMetaRefreshFail::EMySQLMetaRefreshFail(const std::string& object_name,
                                             const std::string& database_name)
    : Exception([&] {
        static const std::string kDefault = "Can't find object %s in the %s database.";
        const std::string text = GetLocalizedResString("idsMetaRefreshFailFmt", kDefault);
        try {
          return Format(text, {object_name, database_name});
        } catch (const EConvertError&) {
          // A translation with a broken placeholder falls back to the built-in text.
          return Format(kDefault, {object_name, database_name});
        }
      }()) {}

const TClassInfo& TMyMetaItem::StaticClassInfo() {
  static const TClassInfo info{"TMyMetaItem", &TMetaItem::StaticClassInfo(), {}};
  return info;
}

TMyDatabase* TMyMetaItem::GetMyDatabase() const {
  return dynamic_cast<TMyDatabase*>(GetDatabase());
}

void TMyMetaItem::Assign(const TPersistent& source) {
  if (const auto* item = dynamic_cast<const TMyMetaItem*>(&source); item && item != this) {
    // The fields are copied directly, not through SetDefiner, so this part of the copy logs no
    // change. The loading flag and the dependency results stay those of the target.
    create_definition_ = item->create_definition_;
    definer_ = item->definer_;
    sql_mode_ = item->sql_mode_;
  }
  TMetaItem::Assign(source);
}

void TMyMetaItem::Apply() {
  // If the script raises, the inherited Apply is not reached.
  if (TMyDatabase* database = GetMyDatabase()) database->ExecScript(GetApplySQL());
  TMetaItem::Apply();
}

void TMyMetaItem::CancelChanges() {
  if ((StateFlags() & kUndoOnCancel) != 0) {
    if (TMyDatabase* database = GetMyDatabase()) {
      try {
        const std::string undo = GetAlterSQL();
        if (!undo.empty()) database->ExecScript(undo);
      } catch (const Exception&) {
        // Undoing on the server is best effort; the local cancel below always runs.
      }
    }
  }
  TMetaItem::CancelChanges();
}

std::string UndoStatements(const TModifyList& log) {
  std::string result;
  for (int i = 0; i < log.Count(); ++i) {
    const TModifyItem* entry = log.Items(i);
    if (entry->Kind() == mkUndo && !entry->Text().empty()) result += entry->Text() + "\r\n";
  }
  return result;
}

std::string TMyMetaItem::GetAlterSQL() {
  return UndoStatements(ModifyList());
}

void TMyMetaItem::SetDescription(const std::string& value) {
  // Setting the same text again must not mark the item as changed.
  if (value == GetDescription()) return;
  TMetaItem::SetDescription(value);
  LogChange(mkChanged);
}

std::string TMyMetaItem::GetDropIfExistsSQL(const std::string&) {
  return {};
}

void TMyMetaItem::GetDependencies(TStringList*, TStringList*, bool) {}

void TMyMetaItem::LoadDefinition() {
  loading_definition_ = true;
  // The destructor clears the flag also when DoLoadDefinition raises; otherwise the item would
  // report loading from then on.
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{loading_definition_};
  DoLoadDefinition();
}

void TMyMetaItem::SetDefiner(const std::string& value) {
  if (value == definer_) return;
  definer_ = value;
  LogChange(mkChanged);
}

TMyDatabase* TMyMetaItemsCollection::GetMyDatabase() const {
  return dynamic_cast<TMyDatabase*>(GetDatabase());
}

}  // namespace dv
