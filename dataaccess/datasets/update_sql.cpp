/*
 * Turns user-written SQL with ":name" markers into statements that can run, and runs them for a
 * dataset's changed row. RewriteMarkers is the one scanner: PrepareUpdate gives it a lookup that
 * returns literals, RebuildParams one that only notes the names. The texts are kept as UTF-8
 * lines, joined and widened for each scan, and the result waits in prepared_ until ExecuteUpdate
 * hands it to the dataset's transaction. PrepareUpdate therefore has to come before ExecuteUpdate
 * for the same kind, and a dataset has to be linked before markers are resolved or anything is
 * run.
 */
#include "dataaccess/datasets/update_sql.h"

#include <functional>
#include <string>

#include "dataaccess/sql/sql_text_utils.h"
#include "dataaccess/sql/sql_tokens.h"
#include "platform/exceptions.h"
#include "platform/text_conv.h"

namespace dv {
namespace {

using u16 = std::u16string;
using u16view = std::u16string_view;

bool IsWhiteSpace(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// A marker names a value when a name directly follows it.
bool StartsName(char16_t c) {
  // Characters from 0x80 up are accepted, so a name may start with a non-ASCII letter; a bracket
  // opens a name with blanks in it, as in ":[first name]".
  return IsIdentStart(c) || c >= 0x80 || IsQuoteChar(c) || c == u'[';
}

// The length of a MySQL comment at the position ("#" and "-- " to the end of the line, "/*" to
// "*/"), 0 when none starts there.
std::size_t CommentLength(u16view text, std::size_t at) {
  const u16view rest = text.substr(at);
  std::size_t end = u16view::npos;
  // "--" opens a comment only before a blank or control character or at the end of the text, so
  // "5--3" stays arithmetic.
  if (rest.starts_with(u"#") ||
      (rest.starts_with(u"--") && (rest.size() == 2 || rest[2] <= u' '))) {
    end = rest.find(u'\n');
    return end == u16view::npos ? rest.size() : end + 1;
  }
  if (rest.starts_with(u"/*")) {
    end = rest.find(u"*/", 2);
    return end == u16view::npos ? rest.size() : end + 2;
  }
  return 0;
}

u16 UpperAscii(u16view text) {
  u16 out(text);
  for (char16_t& c : out)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - (u'a' - u'A'));
  return out;
}

// Rebuilds the text with every ":name" marker replaced by value_of(name) (quotes of a quoted
// name removed). The text stays as written otherwise: white space, comments and quoted strings
// are copied, "::" and a ":" followed by anything but a name (":=", ": x") are kept. In a WHERE
// part a condition "column = :marker" whose value is NULL becomes "column IS NULL".
u16 RewriteMarkers(u16view text, const std::function<u16(const u16& name)>& value_of) {
  u16 out;
  std::size_t equals_at = u16::npos;  // where the last token, an "=", starts in out
  // The change to IS NULL is for comparisons: in "SET name = :name" the "=" assigns and has to
  // stay.
  bool in_where = false;
  u16 previous;  // the last token copied
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    if (IsWhiteSpace(text[i])) {
      const std::size_t start = i;
      while (i < n && IsWhiteSpace(text[i])) ++i;
      out.append(text.substr(start, i - start));
      continue;
    }
    // Comments are copied before tokens are looked at, so a ":" inside one is not taken for a
    // marker. Neither blanks nor comments reset equals_at, which is why "id =  :id" still counts
    // as a comparison.
    if (const std::size_t length = CommentLength(text, i)) {
      out.append(text.substr(i, length));
      i += length;
      continue;
    }
    u16 rest(text.substr(i));
    u16 token;
    ExtractLowToken(rest, token);
    // The token is cut off the front of rest, so the length rest has lost is the token's width in
    // the source.
    const std::size_t consumed = (n - i) - rest.size();
    if (token.empty() || consumed == 0) {  // cannot happen; never loop forever
      out += text[i++];
      continue;
    }
    // Both colons are taken together: copied singly, the second one in "a::b" would look like the
    // marker ":b".
    if (token == u":" && i + 1 < n && text[i + 1] == u':') {
      out += u"::";
      i += 2;
      equals_at = u16::npos;
      previous = u"::";
      continue;
    }
    if (token == u":" && i + 1 < n && StartsName(text[i + 1])) {
      std::size_t j = i + 1;
      u16 name;
      if (text[j] == u'[') {
        const std::size_t close = text.find(u']', j);
        // Without a closing bracket the name runs to the end of the text.
        const std::size_t end = close == u16::npos ? n : close + 1;
        name = u16(text.substr(j + 1, (close == u16::npos ? n : close) - j - 1));
        j = end;
      } else {
        u16 after(text.substr(j));
        u16 raw;
        ExtractLowToken(after, raw);
        j = n - after.size();
        name = raw;
        if (!raw.empty() && IsQuoteChar(raw[0])) {
          u16 stripped;
          DeleteQuotes(raw, stripped);
          name = stripped;
        }
      }
      i = j;
      const u16 value = value_of(name);
      // For "WHERE id = :OLD_id" with a null value, out holds "WHERE id = " and equals_at is 9.
      // Cutting there and trimming leaves "WHERE id", and the result is "WHERE id IS NULL". The
      // test is on the literal, so a quoted 'NULL' string does not match.
      if (in_where && equals_at != u16::npos && SameTextAscii(value, u"NULL")) {
        out.resize(equals_at);
        while (!out.empty() && IsWhiteSpace(out.back())) out.pop_back();
        out += u" IS " + value;
      } else {
        out += value;
      }
      equals_at = u16::npos;
      previous = u":";
      continue;
    }
    out.append(text.substr(i, consumed));
    i += consumed;
    // "<=", ">=" and "!=" arrive as two tokens: only a lone "=" compares for equality.
    if (token == u"=" && previous != u"<" && previous != u">" && previous != u"!" &&
        previous != u":") {
      equals_at = out.size() - 1;
    } else {
      equals_at = u16::npos;
    }
    // The flag lasts until a keyword that ends the condition or a ";", so the SET part of a second
    // statement starts outside WHERE again.
    if (SameTextAscii(token, u"WHERE")) {
      in_where = true;
    } else if (SameTextAscii(token, u"ORDER") || SameTextAscii(token, u"HAVING") ||
               SameTextAscii(token, u"GROUP") || token == u";") {
      in_where = false;
    }
    previous = token;
  }
  return out;
}

// The lines joined by line breaks.
u16 JoinLines(const TStringList& lines) {
  // The line breaks matter to the scan: without them a "-- " comment would swallow the lines that
  // follow it.
  std::string text;
  for (int i = 0; i < lines.Count(); ++i) {
    if (i > 0) text += "\r\n";
    text += lines.Strings(i);
  }
  return Utf8ToUtf16(text);
}

// A text that holds just a comment is not blank by this test.
bool IsBlankSql(u16view text) {
  for (const char16_t c : text)
    if (c > u' ') return false;
  return true;
}

}  // namespace

TZSqlUpdate::TZSqlUpdate(TComponent* owner) : TComponent(owner) {
  // Lines changed in place (by the storage engines, say) rebuild the parameters as a write
  // through the setters does.
  for (TStringList* lines : {&delete_sql_, &insert_sql_, &modify_sql_})
    lines->OnChange = [this](TStringList&) { RebuildParams(); };
}
TZSqlUpdate::~TZSqlUpdate() = default;

const TClassInfo& TZSqlUpdate::StaticClassInfo() {
  static const TClassInfo info =
      TClassInfoBuilder<TZSqlUpdate>("TZSqlUpdate", &TComponent::StaticClassInfo())
          .ObjectAccessor(
              "DeleteSql", [](TZSqlUpdate& u) -> TObject* { return &u.delete_sql_; }, "TStrings")
          .ObjectAccessor(
              "InsertSql", [](TZSqlUpdate& u) -> TObject* { return &u.insert_sql_; }, "TStrings")
          .ObjectAccessor(
              "ModifySql", [](TZSqlUpdate& u) -> TObject* { return &u.modify_sql_; }, "TStrings")
          .OrdinalAccessor(
              "ParamCheck", TTypeKind::tkEnumeration, "Boolean", &BooleanTypeInfo(),
              [](TZSqlUpdate& u) { return static_cast<std::int64_t>(u.ParamCheck()); },
              [](TZSqlUpdate& u, std::int64_t v) { u.SetParamCheck(v != 0); })
          // Stored as "ParamData" (DefineProperties).
          .ObjectAccessor(
              "Params", [](TZSqlUpdate& u) -> TObject* { return &u.params_; }, "TParams")
          .NotStored()
          .Build();
  return info;
}

void TZSqlUpdate::DefineProperties(std::vector<TDefinedProperty>& properties) {
  TComponent::DefineProperties(properties);
  properties.push_back(
      {"ParamData", [this] { return &params_; }, [this] { return params_.Count() > 0; }});
}

void TZSqlUpdate::SetDeleteSql(const TStringList& lines) {
  delete_sql_ = lines;
  RebuildParams();
}

void TZSqlUpdate::SetInsertSql(const TStringList& lines) {
  insert_sql_ = lines;
  RebuildParams();
}

void TZSqlUpdate::SetModifySql(const TStringList& lines) {
  modify_sql_ = lines;
  RebuildParams();
}

void TZSqlUpdate::SetDeleteSqlText(std::u16string_view text) {
  delete_sql_.SetText(Utf16ToUtf8(text));
  RebuildParams();
}

void TZSqlUpdate::SetInsertSqlText(std::u16string_view text) {
  insert_sql_.SetText(Utf16ToUtf8(text));
  RebuildParams();
}

void TZSqlUpdate::SetModifySqlText(std::u16string_view text) {
  modify_sql_.SetText(Utf16ToUtf8(text));
  RebuildParams();
}

void TZSqlUpdate::SetParamCheck(bool value) {
  if (value == param_check_) return;
  param_check_ = value;
  // Parameters already in the list keep their values when the check is switched on; only an empty
  // list is filled from the texts.
  if (param_check_ && params_.Count() == 0) RebuildParams();
}

void TZSqlUpdate::SetDataSet(TZDataset* value) {
  dataset_ = value;
  // The link is dropped when the dataset goes (see Notification).
  if (value) FreeNotification(value);
}

void TZSqlUpdate::ApplyUpdate(TUpdateKind kind) {
  PrepareUpdate(kind);
  ExecuteUpdate(kind);
}

void TZSqlUpdate::PrepareUpdate(TUpdateKind kind) {
  const std::u16string text = JoinLines(LinesOf(kind));
  // A field of the dataset wins over a parameter of the same name. Fields are looked up without
  // the prefix, parameters by the whole marker name: ":OLD_id" means field "id", else parameter
  // "OLD_id".
  auto value_of = [this](const std::u16string& name) -> std::u16string {
    const std::u16string upper = UpperAscii(name);
    bool old_value = false;
    std::u16string field_name = name;
    if (upper.starts_with(u"OLD_")) {
      old_value = true;
      field_name = name.substr(4);
    } else if (upper.starts_with(u"NEW_")) {
      field_name = name.substr(4);
    }
    // Tested per marker, so a text without markers can be prepared with no dataset linked;
    // ExecuteUpdate makes its own test.
    if (!dataset_) throw EDatabaseError(kDatasetNotDefined);
    if (TDataSetField* field = dataset_->FindField(std::u16string_view(field_name))) {
      try {
        const TVariant value =
            old_value ? dataset_->OldFieldValue(*field) : dataset_->NewFieldValue(*field);
        return dataset_->VariantToSql(value, field->DataType());
      } catch (const Exception&) {
        throw EDatabaseError(kParametersNotDefined);
      }
    }
    if (param_check_) {
      if (const TParam* param = params_.FindParam(std::u16string_view(name)))
        return dataset_->VariantToSql(param->Value(), param->DataType());
    }
    // A name that is neither a field nor a parameter leaves nothing in the marker's place.
    return {};
  };
  std::u16string prepared = RewriteMarkers(text, value_of);
  // Reached only when the rewrite did not throw. Clearing all three texts keeps literals of an
  // earlier row from being run later under another kind.
  for (std::u16string& p : prepared_) p.clear();
  prepared_[kind] = std::move(prepared);
}

void TZSqlUpdate::ExecuteUpdate(TUpdateKind kind) {
  if (!dataset_) throw EDatabaseError(kDatasetNotDefined);
  TZTransact* transaction = dataset_->Transaction();
  if (!transaction) throw EDatabaseError(kTransactionNotDefined);
  const std::u16string& text = prepared_[kind];
  // The text is also blank when the last PrepareUpdate was for another kind, since that call
  // cleared this one.
  if (IsBlankSql(text)) throw EDatabaseError(kUpdateSqlIsEmpty);
  transaction->BatchExecSql(text, nullptr);
}

const std::u16string& TZSqlUpdate::PreparedSql(TUpdateKind kind) const {
  return prepared_[kind];
}

void TZSqlUpdate::RebuildParams() {
  if (!param_check_) return;
  // The values go with the old parameters, so they have to be set after the last change to a text.
  params_.Clear();
  // Called once per marker, and the rewritten text is thrown away. The lookup keeps a name used in
  // several statements to one parameter, while "id" and "OLD_id" become two.
  auto collect = [this](const std::u16string& name) -> std::u16string {
    if (!name.empty() && params_.FindParam(std::u16string_view(name)) == nullptr)
      params_.CreateParam(ftUnknown, name, ptUnknown);
    return {};
  };
  for (const TUpdateKind kind : {ukDelete, ukInsert, ukModify})
    RewriteMarkers(JoinLines(LinesOf(kind)), collect);
}

void TZSqlUpdate::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == TOperation::opRemove && component != nullptr && component == dataset_)
    dataset_ = nullptr;
}

const TStringList& TZSqlUpdate::LinesOf(TUpdateKind kind) const {
  return kind == ukModify ? modify_sql_ : kind == ukInsert ? insert_sql_ : delete_sql_;
}

}  // namespace dv
