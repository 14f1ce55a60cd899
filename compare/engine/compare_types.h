// Types shared by the comparison engine and the programs around it: the kinds of script
// statements (the kinds of result rows are the core's, core/result_kinds.h), the column type
// groups, the engine's event types and exceptions, the per-pair counters of script creation and
// the script file.
#pragma once

#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "compare/core/result_kinds.h"
#include "dataaccess/client/database_components.h"  // TNotifyEvent (Sender)
#include "metadata/mysql/my_type_texts.h"           // TMyFieldType
#include "platform/exceptions.h"
#include "platform/persistent.h"
#include "platform/temp_file_registry.h"

namespace dv {

class TCompareTable;

// ---- Statement kinds --------------------------------------------------------------------------

// The kind of one statement the script writer produces.
enum TStatamentType : std::uint8_t {
  stInsert = 0,
  stUpdate = 1,
  stDelete = 2,
  stCommit = 3,
  stOther = 4,        // index DDL
  stCreateTable = 5,  // CREATE TABLE of a new table
  stNone = 6,         // a comment line: written to a script, never executed
};
const TEnumInfo& StatamentTypeInfo();

// ---- Type groups ------------------------------------------------------------------------------

// A small number per column type that decides BLOB handling, which columns may be compare keys,
// the comparison method and the default literals of unpaired columns.
using TTypeGroup = std::uint8_t;
// Groups 0 and 9 are BLOB groups of other database families; no MySQL type maps to them.
inline constexpr TTypeGroup kTypeGroupUnmapped = 0;
inline constexpr TTypeGroup kTypeGroupText = 1;      // text and BLOB, BINARY, VARBINARY
inline constexpr TTypeGroup kTypeGroupChar = 2;      // CHAR, VARCHAR
inline constexpr TTypeGroup kTypeGroupDateTime = 3;  // DATETIME, TIMESTAMP
inline constexpr TTypeGroup kTypeGroupNumeric = 4;
inline constexpr TTypeGroup kTypeGroupOther = 5;  // YEAR, ENUM, SET, GEOMETRY, BOOLEAN, unknown
inline constexpr TTypeGroup kTypeGroupDate = 6;
inline constexpr TTypeGroup kTypeGroupTime = 7;
inline constexpr TTypeGroup kTypeGroupLargeObject = 9;

// The group of a MySQL column type (only the low 7 bits of the code count).
TTypeGroup TypeGroupOf(TMyFieldType type);
// Groups 0, 1 and 9: such pairs are read, compared and written only with CompareBlobs.
constexpr bool IsBlobTypeGroup(TTypeGroup group) {
  return group == kTypeGroupUnmapped || group == kTypeGroupText || group == kTypeGroupLargeObject;
}
// A field pair may be a compare key unless its group is 0, 1 or 5.
constexpr bool CanBeKeyTypeGroup(TTypeGroup group) {
  return group != kTypeGroupUnmapped && group != kTypeGroupText && group != kTypeGroupOther;
}

// ---- Events -----------------------------------------------------------------------------------
// The sender is always the engine. Row numbers, counts and progress positions are 64-bit.
// Events fired by a worker (OnBeforeCalculate, OnBeforeHashing, OnHashing, OnBeforeCompare,
// OnComparing) run in that worker's thread; every other event runs in the calling thread.

using TBeforeEvent = std::function<void(TObject* sender, TCompareTable* table)>;
using TComparingEvent = std::function<void(TObject* sender, std::int64_t rec_no,
                                           std::int64_t record_count, TCompareTable* table)>;
using TCreateScriptEvent =
    std::function<void(TObject* sender, std::int64_t rec_no, std::int64_t record_count,
                       TCompareTable* table, bool& abort)>;
// ActionProcess: UTF-8 text (the statement being executed, or empty).
using TProcessEvent =
    std::function<void(TObject* sender, std::int64_t rec_no, std::int64_t record_count,
                       const std::string& action_process, bool& abort)>;
using TErrorEvent =
    std::function<void(TObject* sender, std::int64_t rec_no, std::int64_t record_count,
                       const std::u16string& statement, const Exception& error)>;
using TExecuteEvent = std::function<void(TObject* sender, TStatamentType statament_type)>;
// Statements: how many statements of the script went to the server ahead of their reports (a
// request of several blocks through an HTTP tunnel): the server may run and commit them even
// when the program ends before their answers come.
using TSentAheadEvent = std::function<void(TObject* sender, std::int64_t statements)>;
// What became of the statements of a script block (those since the last COMMIT) that the server
// undid: the block runs again from its first statement (each reported anew), the block failed
// its last run (each of its statements is then reported failed), or the run stops. With
// kOutcomeUnknown the run stops where the answer to the block's COMMIT was lost: the server may
// have kept the statements or undone them, so they count neither as done nor as undone but as
// not known. kBlockAnswerLost: the same for a block whose statements went to the server in one
// exchange (through an HTTP tunnel) whose answer was lost; none of them had been reported.
// kKeptUnanswered, as the run stops: statements of blocks the server committed (through an
// HTTP tunnel) whose answers never came to be reported; they count as done. kBlockNotKept, as
// the run stops: a block (through an HTTP tunnel) that was refused before it was sent, or whose
// exchange failed without any of it being kept; none of its statements had been reported, all
// count as failed.
enum class TScriptRollback : std::uint8_t {
  kRunAgain,
  kBlockFailed,
  kRunStopped,
  kOutcomeUnknown,
  kBlockAnswerLost,
  kKeptUnanswered,
  kBlockNotKept
};
// Undone: how many of the block's statements OnScriptExecuting had reported done (COMMITs not
// counted); they are no longer done (with kOutcomeUnknown: no longer known to be done). With
// kBlockAnswerLost: how many statements the block sent, none reported, all not known; with
// kKeptUnanswered: how many were kept without a report; with kBlockNotKept: how many statements
// the block holds, none reported. Reason: the failure that undid them (that stopped the run).
using TRolledBackEvent = std::function<void(TObject* sender, std::int64_t undone,
                                            TScriptRollback what, const Exception& reason)>;
// Whether the statements of such an event had been counted done (and are no longer), whether
// they count as done now without a report of their own, whether they now count as not known,
// and whether the run stops there.
inline bool RollbackTakesBackDone(TScriptRollback what) {
  return what != TScriptRollback::kBlockAnswerLost && what != TScriptRollback::kKeptUnanswered &&
         what != TScriptRollback::kBlockNotKept;
}
inline bool RollbackAddsFailed(TScriptRollback what) {
  return what == TScriptRollback::kBlockNotKept;
}
inline bool RollbackAddsDone(TScriptRollback what) {
  return what == TScriptRollback::kKeptUnanswered;
}
inline bool RollbackLeavesNotKnown(TScriptRollback what) {
  return what == TScriptRollback::kOutcomeUnknown || what == TScriptRollback::kBlockAnswerLost;
}
inline bool RollbackEndsRun(TScriptRollback what) {
  return what == TScriptRollback::kRunStopped || RollbackLeavesNotKnown(what) ||
         RollbackAddsDone(what) || RollbackAddsFailed(what);
}
// TNotifyEvent (Sender) comes from the data access layer.

// Installed by a front end that must keep its windows alive while the engine waits: called
// over and over by Compare's polling loop and while it waits for a worker to end. The desktop
// program serves its pending window messages there, among them the workers' synchronous
// progress calls; the console installs nothing. Runs in the calling thread.
using TProcessMessagesHook = std::function<void()>;

// ---- Exceptions -------------------------------------------------------------------------------

// The engine's text for a Compare that has nothing it can compare; the reason follows it.
inline constexpr const char* kCannotCompare = "Comparing is not a possible";

// Errors of the engine's own checks ("Comparing is not a possible" and the like).
class EDataCompare : public Exception {
 public:
  using Exception::Exception;
};

// The user stopped the execution of a script ("Executing aborted").
class EExecutingAbort : public Exception {
 public:
  using Exception::Exception;
};

// What OnExecuteError reports when a block of the script failed as a whole before any of its
// statements had an outcome of its own (through an HTTP tunnel: the block was refused before it
// was sent, or its exchange failed): the report names the block's first statement, but it is no
// statement's failure; the OnScriptRolledBack that follows tells what became of the block's
// statements.
class EScriptBlockError : public EDatabaseError {
 public:
  using EDatabaseError::EDatabaseError;
};

// ---- Counters of script creation --------------------------------------------------------------

// The counters of one table pair while its statements are written, and while they are executed
// at once in direct mode. Read by the front ends' handlers; calling thread only.
class TdvExecuteInfo : public TObject {
 public:
  std::int64_t RecordCount = 0;  // results of the pair
  std::int64_t Deleted = 0;
  std::int64_t Updated = 0;
  std::int64_t Executed = 0;  // statements executed successfully
  std::int64_t Errors = 0;
  std::int64_t Inserted = 0;
  std::int64_t RecNo = 0;  // results handled so far

  void Clear() { RecordCount = Deleted = Updated = Executed = Errors = Inserted = RecNo = 0; }
};

// ---- Script file ------------------------------------------------------------------------------

// The temporary script file: created new (never an existing file) private to the user (0600), open
// for writing and reading until freed; remembers its name. The file itself is not removed by
// the stream (its owner removes it before freeing the stream); while the stream lives its name
// is marked for removal on SIGTERM/SIGINT (platform/temp_file_registry.h). Write errors name
// the file and the system's reason.
class TdvFileStream : public TObject {
 public:
  // Creates the file; EFileError when it exists already or cannot be made.
  explicit TdvFileStream(const std::string& file_name);
  ~TdvFileStream() override;
  TdvFileStream(const TdvFileStream&) = delete;
  TdvFileStream& operator=(const TdvFileStream&) = delete;

  const std::string& FileName() const { return file_name_; }
  // The stream for writing and reading (binary); the batch executor reads it from its current
  // position.
  std::iostream& Stream() { return stream_; }
  // Appends bytes at the end; EFileError when the write fails.
  void Write(const void* data, std::size_t size);
  // Writes what the stream still holds to the file; EFileError when that fails.
  void Flush();
  // The file's length in bytes, after a Flush.
  std::int64_t Size();
  // What tells whether the file was written to since (by anyone): its length, the time of its
  // last write and the time its inode last changed, both to the system's clock (after a Flush
  // of what this stream wrote). The time of the write may be set back by any program that may
  // write the file (touch -m); the time of the inode's change is set by the system alone, on
  // every write and on every setting of the other times.
  struct TStamp {
    std::int64_t Size = 0;
    std::int64_t Seconds = 0, Nanoseconds = 0;
    std::int64_t ChangeSeconds = 0, ChangeNanoseconds = 0;
    bool operator==(const TStamp&) const = default;
  };
  TStamp Stamp() const;

 private:
  [[noreturn]] void RaiseWriteError(int error) const;

  std::unique_ptr<TTempFileMark> mark_;
  std::string file_name_;
  int fd_ = -1;  // the file as created, held while the stream is open
  std::fstream stream_;
};

}  // namespace dv
