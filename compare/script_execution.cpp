// Running the synchronization script on the database being changed.
#include "compare/compare_table.h"
#include "compare/data_compare.h"
#include "dataaccess/client/batch_sql.h"
#include "metadata/my_database.h"
#include "platform/text_conv.h"

namespace dv {

namespace {

// INSERT, UPDATE and DELETE: statements that must change a row.
bool IsRowStatement(std::string_view statement) {
  while (!statement.empty() && static_cast<unsigned char>(statement.front()) <= ' ')
    statement.remove_prefix(1);
  const std::string head = AsciiUpper(statement.substr(0, 6));
  return head == "INSERT" || head == "UPDATE" || head == "DELETE";
}

// The server's text of a failed statement, without the place in the script the batch executor
// adds: the progress reports already number the statement.
std::string StatementErrorText(const Exception& error) {
  if (const auto* batch_error = dynamic_cast<const EBatchSqlError*>(&error))
    return batch_error->ServerMessage();
  return error.Message();
}

}  // namespace

void TDataCompare::ExecuteScript() {
  if (!script_) throw EDataCompare("Cannot assigned script");
  if (OnBeforeScriptExecute) OnBeforeScriptExecute(this);
}

void TMyDataCompare::ExecuteScript() {
  TDataCompare::ExecuteScript();
  SetTablesLocked(false);
  TMyDatabase* destination = SyncOptions().TargetToSource ? SourceDB : TargetDB;
  TZMySqlTransact& transaction = destination->Transaction();

  // Through an HTTP tunnel every request is a session of its own: the statements up to each
  // COMMIT go in one request and the web server keeps them together or not at all.
  const bool tunnelled = transaction.IsTunnelled();
  if (tunnelled && !transaction.CanRunBlocks())
    throw EDataCompare(
        "The HTTP tunnel script is older than this program and cannot run a synchronization "
        "script as one transaction per COMMIT; install the tunnel script of this version "
        "(orvproxy.php)");

  // What the run reports against: the statements the script holds (identical rows have none).
  total_results_ = ScriptStatementCount();
  executed_count_ = 0;
  executing_statement_.clear();

  std::iostream& stream = script_->Stream();
  stream.clear();
  stream.seekg(0);
  TZBatchSql batch(nullptr);
  batch.SetTransaction(&transaction);
  batch.SetSqlStream(&stream);

  // The script's own COMMITs decide what is kept.
  if (tunnelled) {
    TZTransact::TBatchBlocks blocks;
    blocks.StopAtError = SyncOptions().AbortOnError;
    blocks.MustChangeRows = [](std::u16string_view statement) {
      return IsRowStatement(Utf16ToUtf8(statement.substr(0, 16)));
    };
    transaction.BatchBlocks = blocks;
  } else {
    destination->ExecSQL("SET autocommit = 0");
  }
  transaction.OnBeforeBatchExec = [this](TObject* sender, std::u16string& sql) {
    BeforeBatchExec(sender, sql);
  };
  transaction.OnAfterBatchExec = [this](TObject* sender, std::int64_t& result) {
    AfterBatchExec(sender, result);
  };
  transaction.OnBatchError = [this](TObject* sender, const Exception& error, bool& stop) {
    BatchError(sender, error, stop);
  };
  const auto finish = [&] {
    transaction.OnBeforeBatchExec = nullptr;
    transaction.OnAfterBatchExec = nullptr;
    transaction.OnBatchError = nullptr;
    transaction.BatchBlocks.reset();
  };
  try {
    batch.ExecSql();
  } catch (const std::exception& error) {
    // A stop while the statements of a block the web server had committed were reported.
    const bool block_kept = tunnelled && transaction.BatchBlockCommitted();
    finish();
    if (!tunnelled) {
      // What the last COMMIT did not keep goes; the session returns to autocommit.
      try {
        transaction.Rollback();
        destination->ExecSQL("SET autocommit = 1");
      } catch (const std::exception&) {
        // The connection may be gone: the server has dropped the uncommitted changes then.
      }
    }
    const std::string note =
        std::string("\r\n") + (block_kept ? KeptBlockNote() : RolledBackNote());
    if (dynamic_cast<const EExecutingAbort*>(&error))
      throw EExecutingAbort(std::string(error.what()) + note);
    if (const auto* database_error = dynamic_cast<const EDatabaseError*>(&error))
      throw EDatabaseError(StatementErrorText(*database_error) + ":  " + note,
                           database_error->ErrorCode());
    throw Exception(std::string(error.what()) + note);
  }
  finish();
  if (!tunnelled) {
    transaction.Commit();
    destination->ExecSQL("SET autocommit = 1");
  }
}

void TMyDataCompare::BeforeBatchExec(TObject*, std::u16string& sql) {
  executing_statement_ = Utf16ToUtf8(sql);
}

void TMyDataCompare::AfterBatchExec(TObject*, std::int64_t& result) {
  // A row statement that found no row did not do its work: the row changed since comparing.
  if (result == 0 && IsRowStatement(executing_statement_))
    throw EDatabaseError(
        "The statement changed no row: the row was changed or deleted after the "
        "comparison");
  if (!OnScriptExecuting) return;
  ++executed_count_;
  bool abort = false;
  OnScriptExecuting(this, executed_count_, total_results_, executing_statement_, abort);
  if (abort) throw EExecutingAbort("Executing aborted");
}

void TMyDataCompare::BatchError(TObject*, const Exception& error, bool& stop) {
  stop = SyncOptions().AbortOnError || dynamic_cast<const EExecutingAbort*>(&error) != nullptr;
  if (!OnExecuteError) return;
  ++executed_count_;
  const auto* database_error = dynamic_cast<const EDatabaseError*>(&error);
  const EDatabaseError reported(StatementErrorText(error) + ":  ",
                                database_error ? database_error->ErrorCode() : 0);
  OnExecuteError(this, executed_count_, total_results_, Utf8ToUtf16(executing_statement_),
                 reported);
}

}  // namespace dv
