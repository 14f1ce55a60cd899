/*
 * Runs a script of statements on a transaction through one of several runners, counts a script's
 * statements with a runner that only tallies them, and wraps the execution in a component that
 * holds script, stream and policy. ExecSql joins the component's lines into one text and passes it
 * with the stream and the policy to BatchExecSql, which picks the runner. The lines in sql_ are
 * the master copy: the published string list is refilled from them at each access and writes its
 * own changes back.
 */
#include "dataaccess/client/batch_sql.h"

#include "dataaccess/client/batch_runners.h"
#include "platform/text_conv.h"

namespace dv {

// ---- EBatchSqlError ---------------------------------------------------------------------------

EBatchSqlError::EBatchSqlError(const EDatabaseError& cause, std::int64_t line,
                               std::int64_t position, std::int64_t length)
    : EDatabaseError(cause.Message() + " (line " + std::to_string(line) + ")", cause.ErrorCode()),
      server_message_(cause.Message()),
      line_(line),
      position_(position),
      length_(length) {}

// ---- TZTransact::BatchExecSql -----------------------------------------------------------------

std::int64_t TZTransact::BatchExecSql(const std::u16string& text, std::istream* stream,
                                      const TBatchPolicy& policy) {
  // Points into the caller's policy, which therefore has to outlive the run; null when the policy
  // asks for no rollbacks.
  const TBatchRollbacks* rollbacks = policy.Rollbacks ? &*policy.Rollbacks : nullptr;
  // The warnings' messages are read while the run has someone to tell them to.
  struct TWarningsScope {
    TZTransact& transact;
    // Fixed when the run starts, so a handler assigned or cleared during the run does not change
    // whether the destructor switches the reading off.
    bool on;
    ~TWarningsScope() {
      if (on) transact.SetReadsWarnings(false);
    }
  } warnings_scope{*this, static_cast<bool>(OnBatchWarnings)};
  // Comes after the scope object exists, so an exception from here on still switches the reading
  // off.
  if (warnings_scope.on) SetReadsWarnings(true);
  // Blocks are tried before groups. A mode the session cannot run is passed over without an error,
  // down to the statement runner, which needs nothing special.
  if (policy.Blocks && CanRunBlocks()) {
    TBlockRunner runner(*this, text, stream, *policy.Blocks, rollbacks);
    runner.SetStreamCheck(policy.StreamUnchanged);
    return runner.Run();
  }
  if (policy.Groups && CanRunGroups()) {
    TGroupRunner runner(*this, text, stream, *policy.Groups, rollbacks);
    runner.SetStreamCheck(policy.StreamUnchanged);
    return runner.Run();
  }
  TStatementRunner runner(*this, text, stream, rollbacks);
  runner.SetStreamCheck(policy.StreamUnchanged);
  return runner.Run();
}

namespace {

// Reads a script as the runners do and counts its statements.
class TCountingRunner : public TBatchRunner {
 public:
  using TBatchRunner::TBatchRunner;
  TZTransact::TBatchStatementCount Count;

 protected:
  // Tallies the statement and does nothing else with it. Two statements without the Commit mark
  // and one with it give Statements 2 and Commits 1.
  void Take(TScriptStatement statement) override {
    ++(statement.Commit ? Count.Commits : Count.Statements);
  }
};

}  // namespace

TZTransact::TBatchStatementCount TZTransact::CountBatchStatements(const std::u16string& text,
                                                                 std::istream* stream) {
  TCountingRunner runner(*this, text, stream);
  runner.Run();
  return runner.Count;
}

// ---- TZBatchSql -------------------------------------------------------------------------------

const TClassInfo& TZBatchSql::StaticClassInfo() {
  using B = TZBatchSql;
  static const TClassInfo info = [] {
    TClassInfoBuilder<B> b("TZBatchSql", &TComponent::StaticClassInfo());
    b.Reference<TZTransact>(
        "Transaction", [](B& s) { return s.Transaction(); },
        [](B& s, TZTransact* v) { s.SetTransaction(v); }, "TZTransact");
    // Stored as a string list, line by line, so that a script of many lines fits a value of
    // either store.
    b.ObjectAccessor(
        "Sql", [](B& s) -> TObject* { return &s.SqlStrings(); }, "TStrings");
    // A standard stream is no persistent object: published, never stored, and read as none.
    TPropInfo stream;
    stream.name = "SqlStream";
    stream.kind = TTypeKind::tkClass;
    stream.type_name = "TStream";
    stream.get_object = [](TPersistent&) -> TObject* { return nullptr; };
    stream.stored = false;
    b.Add(std::move(stream));
    // The setter is empty, so assigning the published value changes nothing.
    b.OrdinalAccessor(
        "RowsAffected", TTypeKind::tkInt64, "Int64", nullptr, [](B& s) { return s.RowsAffected(); },
        [](B&, std::int64_t) {});
    b.Event("OnBeforeExecute", &B::OnBeforeExecute, "TNotifyEvent");
    b.Event("OnAfterExecute", &B::OnAfterExecute, "TNotifyEvent");
    return b.Build();
  }();
  return info;
}

TZBatchSql::TZBatchSql(TComponent* owner) : TComponent(owner) {
  sql_strings_.OnChange = [this](TStringList&) { SqlStringsChanged(); };
}

TZBatchSql::~TZBatchSql() {
  // Goes through the setter so that the free notification registered there is withdrawn as well.
  SetTransaction(nullptr);
}

void TZBatchSql::SetTransaction(TZTransact* value) {
  // Setting the same transaction again must not register a second notification.
  if (value == transaction_) return;
  if (transaction_) RemoveFreeNotification(transaction_);
  transaction_ = value;
  if (transaction_) FreeNotification(transaction_);
}

void TZBatchSql::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  // Clears the pointer so that a later ExecSql raises its error instead of using a destroyed
  // transaction.
  if (operation == TOperation::opRemove && component && component == transaction_)
    transaction_ = nullptr;
}

TStringList& TZBatchSql::SqlStrings() {
  // While the list is refilled its change events must not reach sql_: the loop below is reading
  // it, and a half-filled list would overwrite the lines.
  sql_strings_syncing_ = true;
  try {
    sql_strings_.Clear();
    for (const std::u16string& line : sql_) sql_strings_.Add(Utf16ToUtf8(line));
  } catch (...) {
    // Left set, the flag would make every later edit of the list go unnoticed.
    sql_strings_syncing_ = false;
    throw;
  }
  sql_strings_syncing_ = false;
  return sql_strings_;
}

void TZBatchSql::SqlStringsChanged() {
  if (sql_strings_syncing_) return;
  std::vector<std::u16string> lines;
  lines.reserve(static_cast<std::size_t>(sql_strings_.Count()));
  // The lines are converted into a separate vector first, so a conversion that throws leaves sql_
  // as it was.
  for (int i = 0; i < sql_strings_.Count(); ++i) lines.push_back(Utf8ToUtf16(sql_strings_[i]));
  sql_ = std::move(lines);
}

std::u16string TZBatchSql::SqlText() const {
  std::u16string text;
  for (std::size_t i = 0; i < sql_.size(); ++i) {
    if (i > 0) text += u"\r\n";
    text += sql_[i];
  }
  return text;
}

// The text "a\r\n\r\nb\n" gives the three lines "a", "" and "b": CR LF counts as one break, and a
// break at the very end adds no empty line. The text must not be a view into this object's own
// lines, which are cleared first.
void TZBatchSql::SetSqlText(std::u16string_view text) {
  sql_.clear();
  if (text.empty()) return;
  std::size_t begin = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'\r' && text[i] != u'\n') continue;
    sql_.emplace_back(text.substr(begin, i - begin));
    if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    begin = i + 1;
  }
  if (begin < text.size()) sql_.emplace_back(text.substr(begin));
}

std::int64_t TZBatchSql::ErrorCount() const {
  return transaction_ ? transaction_->BatchErrorCount() : 0;
}

void TZBatchSql::ExecSql() {
  if (!transaction_) throw EDatabaseError(kTransactionNotDefined);
  // Runs before the text is joined, so the handler can still change the lines, the stream or the
  // policy.
  if (OnBeforeExecute) OnBeforeExecute(this);
  // Reset before connecting, so a failed connection or run leaves 0 and not the count of an
  // earlier run.
  rows_affected_ = 0;
  transaction_->SetConnected(true);
  rows_affected_ = transaction_->BatchExecSql(SqlText(), sql_stream_, policy_);
  if (OnAfterExecute) OnAfterExecute(this);
}

}  // namespace dv
