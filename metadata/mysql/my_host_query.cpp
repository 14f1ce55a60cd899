// A statement on a MySQL host's own session.
#include "metadata/mysql/my_host_query.h"

#include "dataaccess/client/database_components.h"
#include "metadata/mysql/my_host.h"
#include "metadata/mysql/my_meta_common.h"
#include "platform/exceptions.h"
#include "platform/text_conv.h"

namespace dv {
namespace {

// The search goes on behind the three stars, so a hidden text that is itself a star cannot be
// found again in its own replacement and loop for ever. An empty text would match at every
// position, hence the early return. Hiding abc turns "abc or abc" into "*** or ***".
void HideText(std::string& text, const std::string& what) {
  if (what.empty()) return;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 3))
    text.replace(at, what.size(), "***");
}

}  // namespace

TMyHostQuery::TMyHostQuery(TMyHost& host)
    : query_(host.Connection().ConnectObject(), host.Transaction().Session()) {}

TMyHostQuery::~TMyHostQuery() {
  query_.Close();
}

// The error text and number are read before Close, while the failed statement is still open. A
// statement without rows counts as success too.
bool TMyHostQuery::TryOpen(const std::string& sql, std::string& error, int& code) {
  query_.Close();
  columns_.clear();
  query_.SetSql(Utf8ToUtf16(sql));
  query_.Open();
  if (query_.Status() != qsTuplesOk && query_.Status() != qsCommandOk) {
    error = query_.GetErrorMsg();
    code = query_.GetErrorCode();
    query_.Close();
    if (error.empty()) error = kNotConnectedYet;  // the session is closed
    return false;
  }
  const int count = query_.GetFieldCount();
  // Names are stored in lower case, and emplace keeps the first of two equal ones; the second can
  // be read by position only.
  for (int i = 0; i < count; ++i)
    columns_.emplace(AsciiLower(Utf16ToUtf8(query_.GetFieldName(i))), i);
  query_.First();
  return true;
}

void TMyHostQuery::Open(const std::string& sql) {
  std::string error;
  int code = 0;
  if (!TryOpen(sql, error, code)) throw EDatabaseError(error, code);
}

// Only a refusal for missing rights becomes false; another failure still raises, so the two cannot
// be confused.
bool TMyHostQuery::OpenUnlessDenied(const std::string& sql) {
  std::string error;
  int code = 0;
  if (TryOpen(sql, error, code)) return true;
  if (IsMyAccessDeniedCode(code)) return false;
  throw EDatabaseError(error, code);
}

void TMyHostQuery::Exec(const std::string& sql, std::initializer_list<std::string> hidden) {
  query_.Close();
  // Forgets the earlier result's columns, so a later read by name finds nothing instead of a stale
  // position.
  columns_.clear();
  query_.SetSql(Utf8ToUtf16(sql));
  query_.ExecSql();
  if (query_.Status() == qsFail || query_.Status() == qsNotImplemented) {
    std::string error = query_.GetErrorMsg();
    const int code = query_.GetErrorCode();
    query_.Close();
    if (error.empty()) error = kNotConnectedYet;
    for (const std::string& text : hidden) HideText(error, text);
    throw EDatabaseError(error, code);
  }
  query_.Close();
}

std::vector<std::string> TMyHostQuery::ColumnNames() {
  std::vector<std::string> names;
  const int count = query_.GetFieldCount();
  for (int i = 0; i < count; ++i) names.push_back(Utf16ToUtf8(query_.GetFieldName(i)));
  return names;
}

// Lowering the name matches the stored keys, so "Db" finds a column the server calls "db".
// ColumnNames tells a missing column from a NULL one.
std::string TMyHostQuery::Column(const std::string& name) {
  const auto it = columns_.find(AsciiLower(name));
  if (it == columns_.end()) return {};
  return Utf16ToUtf8(query_.GetField(it->second));
}

std::string TMyHostQuery::Column(int index) {
  return Utf16ToUtf8(query_.GetField(index));
}

}  // namespace dv
