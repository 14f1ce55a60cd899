// The SQL editor's analyzers: named styles, the SQL dialect and the object names.
#include "gui/editor/syntax_analyzers.h"

#include <algorithm>

namespace dv {

const TSyntStyle* TSyntAnalyzer::StyleByName(const QString& name) const {
  for (const TSyntStyle& style : Styles)
    if (style.Name.compare(name, Qt::CaseInsensitive) == 0) return &style;
  return nullptr;
}

void TSQLUniSyntAnalyzer::SetServerType(TServerType value) {
  if (value == server_type_) return;
  server_type_ = value;
  // The new value is stored before the callback runs, so a handler that reads it back from sender
  // gets the new one. Setting an equal value returns earlier, so a handler that sets the same
  // value again does not recurse.
  Changed();
}

void TSQLUniSyntAnalyzer::SetSQLDialect(int value) {
  if (value == sql_dialect_) return;
  sql_dialect_ = value;
  Changed();
}

void TSQLUniSyntAnalyzer::Changed() {
  if (OnChange) OnChange(*this, server_type_, sql_dialect_);
}

void TSQLUniSyntAnalyzer::SetObjectNames(const QStringList& names) {
  names_ = names;
  rebuild_pending_ = true;
}

void TSQLUniSyntAnalyzer::SetCaseInsensitive(bool value) {
  if (value == case_insensitive_) return;
  case_insensitive_ = value;
  rebuild_pending_ = true;
}

// Sorting is put off until a lookup, so several setter calls cost one rebuild. The copy starts
// from names_, which keeps its original spelling, so switching case sensitivity back loses
// nothing. List and wanted text must be folded alike: "Orders" is stored as "ORDERS", and "orders"
// finds it.
bool TSQLUniSyntAnalyzer::HasObjectName(const QString& text) {
  if (rebuild_pending_) {
    sorted_ = names_;
    if (case_insensitive_)
      for (QString& name : sorted_) name = name.toUpper();
    std::sort(sorted_.begin(), sorted_.end());
    rebuild_pending_ = false;
  }
  const QString wanted = case_insensitive_ ? text.toUpper() : text;
  return std::binary_search(sorted_.begin(), sorted_.end(), wanted);
}

}  // namespace dv
