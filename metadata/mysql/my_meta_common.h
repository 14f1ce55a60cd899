// Routines the MySQL schema classes share: running catalogue statements inside the
// transaction bracket, refreshing a named collection from a result set, comparing connection
// settings, quoting names and values, reading the server version, and the character-set
// texts of the connection frames.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "dataaccess/datasets/mysql_dataset.h"
#include "platform/field_types.h"

namespace dv {

class TDataSet;
class TMetaDatabase;
class TMetaNamedItem;
class TMetaCollection;
class TMyDatabase;
class TMyHost;
class TStringList;
class TZMySqlQuery;
class TZMySqlTransact;

// What OpenCatalogQuery hands out and CloseCatalogQuery takes back.
struct CatalogQueryRecord {
  std::unique_ptr<TZMySqlQuery> Query;
  bool WasInTransaction = false;

  CatalogQueryRecord();
  ~CatalogQueryRecord();
  CatalogQueryRecord(CatalogQueryRecord&&) noexcept;
  CatalogQueryRecord& operator=(CatalogQueryRecord&&) noexcept;
};

using TRowCallback = std::function<void(TDataSet& dataset, std::int32_t arg)>;
using TRowFilter = std::function<bool(TMyDatabase& database, TDataSet& dataset)>;
using TFillItem = std::function<void(TMetaNamedItem& item, TDataSet& dataset)>;

// Runs sql and calls row_callback once per row (the dataset on that row); the row count.
std::int32_t ExecForEachRow(TMyDatabase* database, const std::string& sql, std::int32_t arg = 0,
                            const TRowCallback& row_callback = {});
// Opens sql for the caller, positioned on the first row; true when there is a row. The record
// must go back to CloseCatalogQuery, also when reading raised.
bool OpenCatalogQuery(TMyDatabase* database, const std::string& sql, CatalogQueryRecord& rec,
                      bool quick_open = false);
void CloseCatalogQuery(TMyDatabase* database, CatalogQueryRecord& rec);
bool OpenHostCatalogQuery(TMyHost* host, const std::string& sql, CatalogQueryRecord& rec,
                          bool quick_open = false);
void CloseHostCatalogQuery(TMyHost* host, CatalogQueryRecord& rec);

// Runs body on the open query of sql (positioned on the first row), then closes it; the close
// also runs when body raises, and body's error wins over one of the close.
template <class Body>
void WithCatalogQuery(TMyDatabase* database, const std::string& sql, Body&& body);

// Makes collection hold exactly one item per accepted row, in row order, named from
// name_column and filled by fill_item. OnItemRefreshed may stop the read (the items after the
// last one read go, and the collection counts as Stopped until its next read begins).
void RefreshMyCollection(TMyDatabase* database, TMetaCollection& collection, const std::string& sql,
                         bool only_unrefreshed, std::int32_t name_column,
                         const TRowFilter& row_filter, const TFillItem& fill_item);

// Whether the two objects would open the same server session.
bool SameMyConnection(const TMyDatabase* a, const TMyDatabase* b);
// Whether a server error number means "you may not read this" (ER_DBACCESS_DENIED_ERROR,
// ER_ACCESS_DENIED_ERROR, ER_TABLEACCESS_DENIED_ERROR, ER_COLUMNACCESS_DENIED_ERROR,
// ER_SPECIFIC_ACCESS_DENIED_ERROR): optional catalogue reads skip what such an error hides.
bool IsMyAccessDeniedCode(int code);

// The session settings a server records with a routine, trigger or event at CREATE time, and
// the statements that put them in place around a re-creation and restore the session's own
// afterwards (through user variables named after prefix). A setting whose text is not a plain
// name list (letters, digits, '_' and ',') is left out. The client character set is set only
// when the statements' bytes mean the same in it as in the connection's encoding: always for
// UTF-8 on a UTF-8 connection, else only when ascii_text says every text of the statement is
// ASCII. Both texts stay empty when the sql_mode is not known.
struct TMySessionSettings {
  bool SqlModeKnown = false;
  std::string SqlMode;
  std::string CharacterSetClient;
  std::string CollationConnection;
};
void MySessionSettingsSQL(const TMySessionSettings& settings, const TMyDatabase* database,
                          bool ascii_text, const std::string& prefix, std::string& set_sql,
                          std::string& restore_sql);
bool MyIsAsciiText(const std::string& text);

// Whether an error message reports missing rights.
bool IsMyAccessDenied(const TMyDatabase* database, const std::string& message,
                      const std::string& table_name);

// A name for a statement: backquoted, inner backquotes doubled, for a MySQL database that uses
// quotes on a server from 3.23.6; unchanged otherwise.
std::string MyQuoteIdentifier(const std::string& name, const TMetaDatabase* database);
// A name backquoted, inner backquotes doubled, whatever the database's settings.
std::string MyBackquoted(const std::string& name);
std::string MyQuoteFKIdentifier(const std::string& name, const TMetaDatabase* database);
std::string MyEscapePathSeparators(const std::string& name, const TMyDatabase* database);
// A text as a string literal for the database's session (the server's default, backslash
// escapes, without a database): always enclosed in single quotes, every quote inside doubled,
// also when the text merely looks quoted ("'a'" is a text of three characters); the empty text
// gives ''. Catalogue statements put names read from the server through it.
std::string MyQuoteIfNeeded(const std::string& text, const TMyDatabase* database = nullptr);
// The body of a string literal for a session with backslash escapes (QuoteSQLString without
// the quotes): of a text, of one character.
std::string MyEscapeQuotes(const std::string& text);
std::string MyEscapeChar(char ch);
// Number kinds give the value as it is; every other kind gives the value's string literal for
// a session with backslash escapes, quoted when add_quotes.
std::string MyValueToSql(const std::string& value, TFieldType field_kind, bool add_quotes);

// The version text of the transaction's session (empty without one) and its version integer,
// major * 10000 + minor * 100 + release.
std::string GetMyServerVersionText(TZMySqlTransact* transaction);
std::int32_t GetMyServerVersion(TZMySqlTransact* transaction);
std::int32_t MyServerVersionFromText(std::string_view text);
bool MyVersionAbove32333(std::int32_t version);
bool MyVersionAbove40099(std::int32_t version);
bool MyVersionAbove50005(std::int32_t version);

std::string MyHostDisplayText(const std::string& host, const std::string& port,
                              bool always_with_port);
void FillMyCharsetList(TStringList& list, bool with_default);
std::string CharsetDisplayText(const std::string& name);
std::string CharsetFromDisplayText(const std::string& text);

// The number the last opened catalogue query was named with ("ZMySQL_OpenQuery_<n>").
std::int32_t CatalogQueryCounter();

template <class Body>
void WithCatalogQuery(TMyDatabase* database, const std::string& sql, Body&& body) {
  CatalogQueryRecord rec;
  OpenCatalogQuery(database, sql, rec);
  try {
    body(static_cast<TDataSet&>(*rec.Query));
  } catch (...) {
    try {
      CloseCatalogQuery(database, rec);
    } catch (const std::exception&) {
    }
    throw;
  }
  CloseCatalogQuery(database, rec);
}

}  // namespace dv
