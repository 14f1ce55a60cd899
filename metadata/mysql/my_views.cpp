#include "metadata/mysql/my_views.h"

#include <exception>
#include <string_view>
#include <vector>

#include "baseapp/sql_tokenizer.h"
#include "dataaccess/sql/mysql_literals.h"
#include "dataaccess/sql/sql_quoted_text.h"
#include "metadata/mysql/my_database.h"
#include "metadata/mysql/my_dependencies.h"
#include "metadata/mysql/my_meta_common.h"
#include "metadata/mysql/my_routine_texts.h"
#include "platform/dataset.h"
#include "platform/exceptions.h"
#include "platform/string_list.h"
#include "platform/text_conv.h"

namespace dv {

namespace {

// Server errors of SHOW CREATE VIEW for a view it does not hold, or for a table that is no view.
constexpr int kErNoSuchTable = 1146;
constexpr int kErWrongObject = 1347;

bool IsEnd(const TToken& token) {
  return (token.Flags & tfEnd) != 0;
}

// A keyword or plain word (no quoted name, string, symbol or comment) equal to word.
bool IsWord(const TToken& token, std::u16string_view word) {
  return (token.Flags & (tfKeyword | tfIdentifier | tfWord)) != 0 &&
         (token.Flags & (tfQuoted | tfString | tfComment)) == 0 && SameText(token.Text, word);
}

bool IsAsciiLetter(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Whether the name stays one identifier without backquotes: letters, digits, "_" and "$", or
// characters of the Basic Multilingual Plane beyond ASCII, not starting with a digit, and no
// keyword of the tokenizer.
bool IsPlainIdentifier(const std::u16string& name, const TTokenizer& tokenizer) {
  if (name.empty()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char16_t c = name[i];
    const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
    const bool digit = c >= u'0' && c <= u'9';
    const bool allowed =
        IsAsciiLetter(c) || c == u'_' || c == u'$' || (c >= 0x80 && !surrogate) || digit;
    if (!allowed || (i == 0 && digit)) return false;
  }
  return !tokenizer.IsKeyword(name);
}

bool IsPlainIdentifier(const std::string& name) {
  const TMySQLTokenizer tokenizer(false, false);
  return IsPlainIdentifier(Utf8ToUtf16(name), tokenizer);
}

// A view name for a statement: backquoted, inner backquotes doubled; a database that writes
// no quotes gets a plain name as it is.
std::string ViewNameForSql(const std::string& name, const TMyDatabase* database) {
  if (database && !database->UseQuotes && IsPlainIdentifier(name)) return name;
  return QuoteMySqlName(name);
}

std::string WithCrLf(const std::string& text) {
  std::string result;
  result.reserve(text.size() + 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) result += '\r';
    result += text[i];
  }
  return result;
}

// Adds the records of source of kind kind to list (as the scan adds them: a sorted list that
// ignores duplicates may keep its own) and frees every record left over.
void MoveRecordsOfKind(TStringList& source, TStringList& list, std::uint8_t kind) {
  for (int i = 0; i < source.Count(); ++i) {
    auto* record = dynamic_cast<TMyDepInfo*>(source.Objects(i));
    if (!record || record->ObjectKind != kind) continue;
    const int index = list.AddObject(record->ObjectName, record);
    if (index >= 0 && index < list.Count() && list.Objects(index) == record)
      source.SetObject(i, nullptr);
  }
  FreeMyDepInfos(source);
}

// Reads an item of the database again unless it holds changes not yet applied (a refresh
// would replace them with the server's text). A view that cannot be read keeps what it has;
// an item gone from the server is scanned as it was.
void RefreshForScan(TMyMetaItem& item) {
  if (item.GetModified()) return;
  try {
    if (auto* view = dynamic_cast<TMyView*>(&item))
      view->RefreshReadable();
    else
      item.Refresh();
  } catch (const EMySQLMetaRefreshFail&) {
  } catch (const EDatabaseError& e) {
    if (!IsMyUnreadableViewError(e.ErrorCode())) throw;
  }
}

}  // namespace

bool IsMyUnreadableViewError(int error_code) {
  switch (error_code) {
    case 1044:  // ER_DBACCESS_DENIED_ERROR
    case 1142:  // ER_TABLEACCESS_DENIED_ERROR (SHOW VIEW / SELECT command denied)
    case 1143:  // ER_COLUMNACCESS_DENIED_ERROR
    case 1227:  // ER_SPECIFIC_ACCESS_DENIED_ERROR
    case 1345:  // ER_VIEW_NO_EXPLAIN (no rights on the underlying tables)
    case 1356:  // ER_VIEW_INVALID (tables, columns, functions or definer gone or denied)
    case 1449:  // ER_NO_SUCH_USER (the definer does not exist)
      return true;
    default:
      return false;
  }
}

std::string MyAddOrReplace(const std::string& text) {
  try {
    const std::u16string wide = Utf8ToUtf16(text);
    // Positions are counted in UTF-16 units; a text that does not come back byte for byte
    // through UTF-16 could not be edited at the right byte.
    if (Utf16ToUtf8(wide) != text) return text;
    TMySQLTokenizer tokenizer(true, false);
    tokenizer.SetText(wide);
    for (const TToken* token = &tokenizer.Token(); !IsEnd(*token); token = &tokenizer.NextToken()) {
      if (!IsWord(*token, u"CREATE")) continue;
      const std::size_t end = static_cast<std::size_t>(token->Position - 1) + token->Text.size();
      if (token->Position < 1 || end > wide.size()) return text;
      if (IsWord(tokenizer.NextToken(), u"OR") && IsWord(tokenizer.NextToken(), u"REPLACE"))
        return text;
      const std::size_t byte = Utf16ToUtf8(std::u16string_view(wide).substr(0, end)).size();
      std::string result = text;
      result.insert(byte, " OR REPLACE ");
      return result;
    }
  } catch (const std::exception&) {
    // A text the tokenizer stops on stays as it is.
  }
  return text;
}

std::string DequoteMyPlainIdentifiers(const std::string& text) {
  const std::u16string wide = Utf8ToUtf16(text);
  TMySQLTokenizer tokenizer(false, false);
  std::u16string result;
  std::size_t copied = 0;
  bool changed = false;
  try {
    tokenizer.SetText(wide);
    for (const TToken* token = &tokenizer.Token(); !IsEnd(*token); token = &tokenizer.NextToken()) {
      if ((token->Flags & tfIdentifier) == 0 || (token->Flags & tfQuoted) == 0 ||
          token->Text.size() < 2 || token->Text.front() != u'`' || token->Position < 1)
        continue;
      const std::size_t start = static_cast<std::size_t>(token->Position - 1);
      if (start < copied || start + token->Text.size() > wide.size()) continue;
      const std::u16string name = DequoteWideStr(token->Text, u'`');
      if (!IsPlainIdentifier(name, tokenizer)) continue;
      result.append(wide, copied, start - copied);
      result += name;
      copied = start + token->Text.size();
      changed = true;
    }
  } catch (const std::exception&) {
    return text;
  }
  if (!changed) return text;
  result.append(wide, copied, std::u16string::npos);
  return Utf16ToUtf8(result);
}

// ---- TMyView ----------------------------------------------------------------------------------

TMyView::TMyView(TMetaNamedItemCollection* collection)
    : TMyMetaItem(collection), fields_(std::make_unique<TMyFields>(this)) {}

TMyView::~TMyView() {
  fields_.reset();
}

const TClassInfo& TMyView::StaticClassInfo() {
  static const TClassInfo info{"TMyView", &TMyMetaItem::StaticClassInfo(), {}};
  return info;
}

void TMyView::SetViewText(const std::string& value) {
  if (value == view_text_) return;
  view_text_ = value;
  LogChange(mkChanged);
}

void TMyView::Assign(const TPersistent& source) {
  if (const auto* other = dynamic_cast<const TMyView*>(&source); other && other != this) {
    view_text_ = other->view_text_;
    fields_->Assign(*other->fields_);
  }
  TMyMetaItem::Assign(source);
}

void TMyView::SetName(const std::string& value) {
  const std::string before = GetName();
  if (value != before) TMyMetaItem::SetName(value);
  if (IsLoading() || GetName() == before || view_text_.empty()) return;
  // The name the text holds now is the one before this change (after several renames the
  // first logged name is no longer in it).
  std::string renamed;
  RenameMyViewInText(view_text_, before, ViewNameForSql(GetName(), GetMyDatabase()), renamed);
  view_text_ = renamed;
}

std::string TMyView::GetCreateSQL() {
  std::string text;
  if (CreateDefinition().empty() || GetModified()) {
    text = view_text_;
  } else {
    TMyDatabase* database = GetMyDatabase();
    text = WithCrLf(CreateDefinition());
    if (database && !database->UseQuotes) text = DequoteMyPlainIdentifiers(text);
    if (text.find("\r\n") == std::string::npos) text = FormatMyViewSelect(text);
    if (database && !database->GetName().empty()) {
      std::string unqualified;
      ReplaceMyViewQualifier(text, database->GetName(), "", unqualified, false);
      text = unqualified;
    }
  }
  text = TrimMyStatementEnd(text);
  // A view whose text is not known writes no statement.
  if (text.empty()) return {};
  return text + ";";
}

std::string TMyView::GetApplySQL() {
  const TModifyList& log = ModifyList();
  if (log.HasKind(mkDropped)) return GetDropSQL(GetOldName());
  if (log.HasKind(mkCreated)) return GetCreateSQL();
  if (log.HasKind(mkRedefined) || log.HasKind(mkChanged)) {
    const std::string text = TrimMyStatementEnd(MyAddOrReplace(view_text_));
    if (text.empty()) return {};
    std::string script = text + ";";
    // Renamed as well: the view now stands under its new name, and the old one goes.
    if (log.HasKind(mkRenamed) && GetOldName() != GetName())
      script += "\r\n" + GetDropSQL(GetOldName());
    return script;
  }
  if (log.HasKind(mkRenamed)) {
    const std::string create = GetCreateSQL();
    if (create.empty()) return {};
    return create + "\r\n" + GetDropSQL(GetOldName());
  }
  return {};
}

std::string TMyView::GetDropSQL(const std::string& name) {
  return "DROP VIEW " + ViewNameForSql(name.empty() ? GetName() : name, GetMyDatabase()) + ";";
}

std::string TMyView::GetDropIfExistsSQL(const std::string& name) {
  return "DROP VIEW IF EXISTS " + ViewNameForSql(name.empty() ? GetName() : name, GetMyDatabase()) +
         ";";
}

std::string TMyView::GetModifySQL() {
  LogChange(mkRedefined);
  const std::string script = GetApplySQL();
  ClearChanges(false);
  return script;
}

void TMyView::DoLoadDefinition() {
  TMyDatabase* database = GetMyDatabase();
  if (!database || !database->GetConnected() || database->ServerVersion < kMyViewsFrom) return;
  std::string sql = "SHOW CREATE VIEW ";
  if (!database->GetName().empty()) sql += QuoteMySqlName(database->GetName()) + ".";
  sql += QuoteMySqlName(GetName()) + ";";
  bool found = false;
  std::string name, text;
  try {
    ExecForEachRow(database, sql, 0, [&](TDataSet& dataset, std::int32_t) {
      if (found || dataset.FieldCount() < 2) return;
      name = dataset.Fields(0)->AsString();
      text = dataset.Fields(1)->AsString();
      found = true;
    });
  } catch (const EDatabaseError& e) {
    if (e.ErrorCode() != kErNoSuchTable && e.ErrorCode() != kErWrongObject) throw;
  }
  if (!found) throw EMySQLMetaRefreshFail(GetName(), database->GetName());
  if (!name.empty()) SetName(name);
  view_text_ = text;
  SetCreateDefinition(text);
}

void TMyView::DoRefresh() {
  // Without a connected server nothing is read (and nothing is lost).
  const TMyDatabase* database = GetMyDatabase();
  if (!database || !database->GetConnected()) return;
  if (!tolerate_unreadable_) {
    LoadDefinition();
    fields_->Refresh();
    return;
  }
  // The definition and the columns are read apart: an account may see the one and not the
  // other.
  try {
    LoadDefinition();
  } catch (const EDatabaseError& e) {
    if (!IsMyUnreadableViewError(e.ErrorCode())) throw;
    view_text_.clear();
    create_definition_.clear();
  }
  try {
    fields_->Refresh();
  } catch (const EDatabaseError& e) {
    if (!IsMyUnreadableViewError(e.ErrorCode())) throw;
    fields_->Clear();
  }
}

void TMyView::RefreshReadable() {
  tolerate_unreadable_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{tolerate_unreadable_};
  Refresh();
}

void TMyView::GetDependencies(TStringList* dependent_objects, TStringList* used_objects, bool) {
  TMyDatabase* database = GetMyDatabase();
  if (!database) return;
  if (used_objects) {
    // Everything but views, then the views: the second scan would repeat the rest.
    dependencies_known_ = ScanMyDependencies(used_objects, *this, *database, mokView);
    TStringList views;
    ScanMyDependencies(&views, *this, *database, mokTable);
    MoveRecordsOfKind(views, *used_objects, mokView);
  }
  if (!dependent_objects) return;
  unread_dependents_.clear();
  FindMyViewDependents(dependent_objects, database->Views(), mokView, *this, *database,
                       &unread_dependents_);
  FindMyViewDependents(dependent_objects, database->Functions(), mokFunction, *this, *database,
                       &unread_dependents_);
  FindMyViewDependents(dependent_objects, database->Procedures(), mokProcedure, *this, *database,
                       &unread_dependents_);
}

void FindMyViewDependents(TStringList* dependent_objects, TMyMetaItemsCollection& items,
                          std::uint8_t kind, const TMyMetaItem& view, TMyDatabase& database,
                          std::vector<TMyUnreadObject>* unread) {
  if (!dependent_objects) return;
  const std::string view_name = view.GetName();
  for (int i = 0; i < items.Count(); ++i) {
    TMyMetaItem* item = items.GetItem(i);
    // The view refers to no view of its own name, and reading it again would lose edits.
    if (!item || item == &view) continue;
    RefreshForScan(*item);
    TStringList found;
    // A view's text is scanned without its tables, a routine's without routines of its kind.
    if (!ScanMyDependencies(&found, *item, database,
                            kind == mokView ? std::uint8_t{mokTable} : kind)) {
      if (unread) unread->push_back({kind, item->GetName(), database.GetName(), {}});
      continue;
    }
    bool uses_view = false;
    for (int j = 0; j < found.Count() && !uses_view; ++j) {
      const auto* record = dynamic_cast<const TMyDepInfo*>(found.Objects(j));
      uses_view =
          record && record->ObjectKind == mokView && AnsiSameText(record->ObjectName, view_name);
    }
    FreeMyDepInfos(found);
    if (!uses_view) continue;
    auto record = std::make_unique<TMyDepInfo>();
    record->ObjectKind = kind;
    record->ObjectName = item->GetName();
    record->DatabaseName = database.GetName();
    const int index = dependent_objects->AddObject(record->ObjectName, record.get());
    if (index >= 0 && index < dependent_objects->Count() &&
        dependent_objects->Objects(index) == record.get())
      record.release();
  }
}

// ---- TMyViews ---------------------------------------------------------------------------------

TMyViews::TMyViews(TObject* owner, bool no_auto_refresh)
    : TMyMetaItemsCollection(MetaItemFactory<TMyView>(), owner, no_auto_refresh) {}

void TMyViews::DoRefreshList() {
  TMyMetaItemsCollection::DoRefreshList();
  ReadViews(false);
}

void TMyViews::DoRefreshListFull() {
  TMyMetaItemsCollection::DoRefreshListFull();
  ReadViews(true);
}

void TMyViews::ReadViews(bool names_only) {
  TMyDatabase* database = GetMyDatabase();
  if (!database || !database->GetConnected() || database->ServerVersion < kMyViewsFrom) return;
  // Before 5.0.2 the rows have no table type: no row is taken for a view there.
  const std::string sql =
      database->ServerVersion >= kMyFullTablesFrom ? "SHOW FULL TABLES;" : "SHOW TABLES;";
  RefreshMyCollection(database, *this, sql, names_only, 0,
                      [](TMyDatabase&, TDataSet& dataset) {
                        return dataset.FieldCount() > 1 &&
                               SameText(dataset.Fields(1)->AsString(), "VIEW");
                      },
                      {});
  if (names_only) return;
  // Each view's statements run after the list query has ended.
  for (int i = 0; i < Count(); ++i)
    if (TMyView* view = GetItem(i)) view->RefreshReadable();
}

}  // namespace dv
