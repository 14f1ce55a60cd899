// The analyzers an SQL editor (TSQLUniMemo) can be given: TSyntAnalyzer holds the named styles
// the editor paints marked lines and hovered links with; TSQLUniSyntAnalyzer adds the SQL
// dialect the editor formats for and the list of object names that the editor offers as links.
//
// The editor does not own its analyzer; an analyzer may serve several editors. GUI thread only.
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "compare/engine/server_type.h"

namespace dv {

// Names of the styles the editor looks up.
inline constexpr const char* kErrorLineStyle = "Error line";
inline constexpr const char* kDebugLineStyle = "Debug line";
inline constexpr const char* kBreakpointStyle = "Breakpoint";
inline constexpr const char* kMouseHighlightStyle = "Mouse highlight";

// One style: the background and the text colour it paints with.
struct TSyntStyle {
  QString Name;
  QColor BgColor;
  QColor FontColor;
};

class TSyntAnalyzer {
 public:
  virtual ~TSyntAnalyzer() = default;

  // The styles in list order.
  std::vector<TSyntStyle> Styles;
  // The first style of that name (case-insensitive); nullptr when there is none.
  const TSyntStyle* StyleByName(const QString& name) const;
};

class TSQLUniSyntAnalyzer : public TSyntAnalyzer {
 public:
  TServerType ServerType() const { return server_type_; }
  int SQLDialect() const { return sql_dialect_; }
  // Each fires OnChange when the value changes.
  void SetServerType(TServerType value);
  void SetSQLDialect(int value);
  std::function<void(TSQLUniSyntAnalyzer& sender, TServerType server_type, int dialect)> OnChange;

  // The object names (tables, views, routines ...) that are links. The list is sorted again
  // (upper-cased first when the names are case-insensitive) the next time a name is looked up.
  void SetObjectNames(const QStringList& names);
  bool CaseInsensitive() const { return case_insensitive_; }
  void SetCaseInsensitive(bool value);
  // Whether the list holds the text (upper-cased first when the names are case-insensitive).
  bool HasObjectName(const QString& text);

 private:
  void Changed();

  TServerType server_type_ = sqlStandard;
  int sql_dialect_ = 0;
  QStringList names_;
  QStringList sorted_;  // what is looked up in
  bool case_insensitive_ = true;
  bool rebuild_pending_ = false;
};

}  // namespace dv
