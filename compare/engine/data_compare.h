// The comparison engine: one component that owns the table pairs of a comparison job, compares
// their rows in worker threads, keeps one result per row, writes the synchronization script and
// runs it. TDataCompare is the database-independent base, TMyDataCompare the MySQL engine both
// programs use; TSyncOptions and TMySyncOptions are their synchronization options.
//
// Calling order: create the engine on two connected databases (the caller owns them), set its
// properties and events; fill TableList (AutoFillTables, AddPair, or a template); check
// CanCompare; Compare; read each pair's Results and re-read rows through the pair's datasets
// (SeekRow); copy the job options into SyncOptions; CreateScript; then show or copy Script
// and/or ExecuteScript. Compare may be called again at any time (it drops the old script).
//
// Threads: only Compare starts threads (one worker per pair, at most ThreadsCount at once,
// compare_threads.h); every other operation runs entirely in the calling thread. No lock is
// taken: each worker owns its pair (datasets, private connections, results); the calling
// thread reads a pair after its worker has ended. The event members must not be changed while
// Compare runs (workers read them).
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "compare/engine/compare_types.h"
#include "compare/engine/mysql_table_pair.h"
#include "dataaccess/client/statement_warnings.h"
#include "dataaccess/sql/statement_kind.h"
#include "platform/component.h"
#include "platform/exceptions.h"
#include "platform/mem_ini_file.h"
#include "platform/string_list.h"

namespace dv {

namespace myapi {
class TCallAbortGroup;
}

class TDataCompare;
class TDirMySqlQuery;
class TZBatchSql;

// ---- Synchronization options ------------------------------------------------------------------

// What the synchronization script does and how: direction, which result kinds it acts on,
// COMMIT spacing, index handling, new tables, error handling. The job options copy their values
// in before a script is made.
class TSyncOptions : public TPersistent {
 public:
  TSyncOptions();
  ~TSyncOptions() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // Fields in declaration order (published in another order, see StaticClassInfo).
  bool DisableTriggers = false;  // carried with the options; no engine operation reads it
  // Drop the destination table's plain indexes before its row statements, re-create them after.
  bool DropIndexes = false;
  // False: the target is changed to match the source; True: the source to match the target.
  bool TargetToSource = false;
  // DELETE and UPDATE identify rows by the compare-key columns only.
  bool UseOnlyCompareKey = false;
  // Write the resulting rows into new tables (destination name + TablePostfix).
  bool ToNewTable = false;
  bool AbortExecuteOnError = false;  // carried with the options; no engine operation reads it
  bool CreateComputed = false;       // carried with the options; no engine operation reads it
  // A failing statement stops the execution.
  bool AbortOnError = false;
  // A COMMIT after every this many row statements of a pair; CreateScript refuses less than 1.
  std::int32_t CommitAfter = 0;
  std::string TablePostfix;
  // The result kinds the synchronization acts on (cmptDifferent: UPDATE; cmptMissing and
  // cmptAdditional: INSERT or DELETE by direction).
  TcmpTypes STypes = 0;

  // True: statements go into the temporary script file; False: each is executed at once on the
  // destination database.
  bool CreateScript() const { return create_script_; }
  virtual void SetCreateScript(bool value);

  // Every option from another TSyncOptions.
  void Assign(const TPersistent& source) override;

 protected:
  bool create_script_ = false;
};

// The MySQL engine always writes a script: CreateScript is True from the start and its setter
// ignores its argument.
class TMySyncOptions : public TSyncOptions {
 public:
  TMySyncOptions();
  ~TMySyncOptions() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // Stores True whatever the argument.
  void SetCreateScript(bool value) override;
};

using TSyncOptionsClass = std::function<std::unique_ptr<TSyncOptions>()>;
// The engine's virtual constructor as the class factory hands it out. With an owner, the owner
// frees the engine: release() the pointer then.
using TDataCompareClass = std::function<std::unique_ptr<TDataCompare>(
    TComponent* owner, TMetaDatabase* source_db, TMetaDatabase* target_db)>;

// What goes into a new table for one result (new-table variant of script creation).
struct TNewTableRowSource {
  bool HasRow = false;    // a row is copied: the row of side IsSource
  bool IsSource = false;  // the side whose row is copied
  bool HasSourceRow = false;
  bool HasTargetRow = false;
};

// ---- The engine -------------------------------------------------------------------------------

// The database-independent comparison engine. Owns TableList (the pairs and, through them,
// their datasets, private connections and results), SyncOptions and the script file; the two
// databases belong to the caller.
class TDataCompare : public TComponent {
 public:
  // The base ignores the two databases. Builds TempFolder (the system's temporary folder,
  // "ORV_Delvora", a trailing separator) and creates it when missing (private to the user).
  // When that folder, and the user's own "ORV_Delvora-<uid>" beside it, are both unusable
  // (another user's, group- or world-writable, not a folder), TempFolder stays empty and
  // NewTempFileName fails with the reason.
  // IgnoreCase False, ThreadsCount 2. TableList and SyncOptions are made on first use with the
  // classes of the virtual class queries (a constructor cannot reach a descendant's queries).
  TDataCompare(TComponent* owner, TMetaDatabase* source_db, TMetaDatabase* target_db);
  // DropScript, then SyncOptions and TableList (each pair frees its datasets and private
  // connections), then the component.
  ~TDataCompare() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // ---- Events (see compare_types.h for the threads they run in) ----
  TBeforeEvent OnAlterCompare;          // Compare saw a pair's worker end (calling thread)
  TComparingEvent OnComparing;          // classification progress (worker)
  TComparingEvent OnHashing;            // after each row hashed (worker)
  TCreateScriptEvent OnScriptCreating;  // once per result during CreateScript
  TProcessEvent OnScriptExecuting;      // after each statement of ExecuteScript
  TBeforeEvent OnBeforeCompare;         // hash records built / merge starts (worker)
  TBeforeEvent OnBeforeScriptCreate;    // before a synchronized pair's statements
  TBeforeEvent OnAfterScriptCreate;     // after them, also after an error or an abort
  TNotifyEvent OnBeforeScriptExecute;   // before the first statement of ExecuteScript
  TErrorEvent OnExecuteError;           // a directly executed or script statement failed
  TRolledBackEvent OnScriptRolledBack;  // statements reported done were undone (ExecuteScript)
  TSentAheadEvent OnScriptSentAhead;    // statements sent ahead of their reports changed
  // A script statement ran and the server changed values of it on the way in (a text cut to its
  // column, a number out of range: a server whose sql_mode is not strict): the statement as a
  // failure names it ("table t, statement: ..."), and the server's warnings. Before its
  // OnScriptExecuting.
  std::function<void(TObject* sender, const std::string& statement,
                     const TStatementWarnings& warnings)>
      OnScriptWarnings;
  TProcessEvent OnSetTableList;         // AutoFillTables, before each source table
  TExecuteEvent OnExecuteStatement;     // direct execution: after each statement that succeeded
  TBeforeEvent OnBeforeCalculate;       // first action of a pair's worker (worker)
  TBeforeEvent OnBeforeHashing;         // before a pair's hash records are built (worker)

  // The front end's message pump while Compare waits (compare_types.h); may stay empty. Every
  // wait of Compare in the calling thread runs it, the lock statements of BeforeCompare
  // included (they run in a thread of their own meanwhile).
  TProcessMessagesHook ProcessMessages;

  // ---- Properties ----
  // Compare string values without regard to letter case.
  bool IgnoreCase = false;
  // Include BLOB field pairs in reading, comparing and synchronizing.
  bool CompareBlobs = false;
  // At most this many workers run at once. While Compare runs it holds the number of slots in
  // use and is restored on exit.
  std::int32_t ThreadsCount = 2;
  // The folder for temporary files, with its trailing separator; empty when no private folder
  // could be had (TempFolderProblem says why).
  std::string TempFolder;
  const std::string& TempFolderProblem() const { return temp_folder_problem_; }

  // While OnAlterCompare runs: whether the pair's worker finished its comparison (False when it
  // failed or was stopped).
  bool PairFinished() const { return pair_finished_; }
  // The statements (not comment lines, not COMMITs: a COMMIT keeps the statements before it
  // and is no statement of its own) the last CreateScript wrote into Script: what a run of the
  // script executes, counted as the run's counts count them.
  std::int64_t ScriptStatementCount() const { return script_statement_count_; }
  // The script file was changed by hand (a front end's editor saved it): its statements are
  // counted again as a run reads them, so that the counts above and the run's numbers are
  // those of the script that runs. Base: the file is the script again (ScriptChangedSinceRun);
  // the counts stay those CreateScript wrote.
  virtual void ScriptEdited() { script_run_stamp_.reset(); }
  // Whether another program has written to Script's file (grown it, cut it short, rewritten
  // it, or only set its times) since the last ExecuteScript began to read it: the file then
  // no longer holds the script that was made; ExecuteScript refuses it, and the front ends copy
  // it nowhere. False before any run of the script, and after ScriptEdited or a new script.
  bool ScriptChangedSinceRun() const;
  // Why: "the script file '...' was changed by another program after the run began to read it".
  std::string ScriptChangedText() const;
  // After an ExecuteScript that stopped: the number of the statement it stopped at (from 1,
  // counted as ScriptStatementCount counts), and the line of the script file (from 1) where
  // that statement begins when it had begun (it failed, its block was refused, or a Cancel
  // ended it; a COMMIT that failed: its own line, the number of the statement before it); line
  // 0 when the run stopped after a statement reported done, before the next one began.
  // After ExecuteScript: the statements the server changed on the way in (OnScriptWarnings)
  // that the run kept (those of a block undone afterwards are not counted).
  std::int64_t ScriptChangedByServerCount() const { return changed_by_server_; }
  std::int64_t StoppedAtStatement() const { return stopped_at_statement_; }
  std::int64_t StoppedAtLine() const { return stopped_at_line_; }
  // The last line of the message of a script run that stopped on an error: what the last
  // COMMIT did not keep was undone.
  static const char* RolledBackNote() { return "Changes after the last COMMIT were rolled back."; }
  // The same for a stop through an HTTP tunnel while the statements of a block were reported:
  // the web server had run and committed them all.
  static const char* KeptBlockNote() {
    return "The statements up to the next COMMIT had already run through the HTTP tunnel and "
           "were kept; none after it ran.";
  }
  // The same when the answer to those statements was lost but the tunnel script told that it
  // committed them: they count as done, with their COMMIT.
  static const char* LostKeptBlockNote() {
    return "The answer to the last statements sent through the HTTP tunnel was lost, but the "
           "tunnel script committed them with their COMMIT: they count as executed. Nothing "
           "after that COMMIT was kept.";
  }
  // A stop where nobody can tell whether the server committed the last statements: the answer
  // to a COMMIT (or through the HTTP tunnel to a block) was lost.
  static const char* UnknownBlockNote() {
    return "Whether the statements since the last COMMIT were committed is not known: the "
           "server may have committed them, or may still do so. Compare the tables again to see "
           "what reached the target.";
  }
  // Every note above: one ends the message of a stopped script run.
  static std::array<const char*, 4> StopNotes() {
    return {RolledBackNote(), KeptBlockNote(), LostKeptBlockNote(), UnknownBlockNote()};
  }

  // What a front end says with the reason of OnScriptRolledBack: the block runs again, or its
  // statements count as failed (each is reported).
  static const char* BlockRunAgainNote() {
    return "The statements since the last COMMIT were undone and run again.";
  }
  static const char* BlockFailedNote() {
    return "The statements since the last COMMIT were undone again and count as failed.";
  }

  // The open temporary script file after CreateScript in script mode; nullptr otherwise.
  TdvFileStream* Script() const { return script_.get(); }
  // The table pairs; owned.
  TCompareTables& TableList() const;
  // The synchronization options; owned.
  TSyncOptions& SyncOptions() const;
  // Copies another options object into the owned one.
  void SetSyncOptions(const TSyncOptions& value);

  // ---- Operations ----
  // True when TableList holds at least one pair and every pair can be compared (has a compare
  // key, none of whose columns was refused: CompareKeyProblem).
  bool CanCompare() const;
  // Pairs every source table (not system, not yet paired) with the target table of the same
  // name; OnSetTableList may cancel, which restores the pairs held before. True when at least
  // one pair was made.
  bool AutoFillTables();
  // Pairs one source table with the same-named target table and its columns; True when the
  // pair exists or was made.
  bool AutoFillTable(TMetaTable* source_table);
  // Compares every pair that can be compared (see compare_threads.h); a pair with a
  // CompareKeyProblem is passed over (it gets no results and no statements: front ends report
  // it), and a pair whose comparison finds keys that clash in the destination (KeyClash) keeps
  // its results but gets no statements (front ends report it too). EDataCompare "Comparing is
  // not a possible: there is no table pair to compare" without pairs, "Comparing is not a
  // possible: no table pair can be compared:" followed by the reasons (a line each) when no pair
  // can be compared; the silent abort when a pair was stopped; a worker's error again (its
  // class, message "The error comparing %s and %s tables:\r\n%s").
  void Compare();
  // Any thread; for a front end's Cancel (the desktop program calls it from its ProcessMessages
  // hook). Stops the running Compare: every pair is stopped, and whatever the run waits for on
  // any of its connections (the lock statements and catalogue reads on the engine's own
  // connections, the counts and row reads on the workers' private ones) is ended on its
  // connection (myapi::TCallAbortGroup); a wait that begins later is ended too, as Compare
  // repeats the abort while it waits. Compare then ends with the silent abort, whatever error
  // the ended statements gave. Compare clears the request when it starts.
  void Cancel();
  bool Cancelled() const { return cancelled_.load(); }
  // The group of the calls of a Compare run (its calling thread while it waits, its workers and
  // their helper threads).
  myapi::TCallAbortGroup& CallAbortGroup() const { return *call_abort_group_; }
  // Writes the synchronization script from the results and SyncOptions (or executes each
  // statement at once in direct mode).
  void CreateScript();
  // Runs the script on the destination database. Base: EDataCompare "Cannot assigned script"
  // without a script, "The script was not run: ..." (ScriptChangedText) when
  // ScriptChangedSinceRun, then OnBeforeScriptExecute.
  virtual void ExecuteScript();
  // Frees Script and deletes its file when it exists.
  void DropScript();
  // A new private file name in TempFolder: prefix, the decimal digits of a random GUID, ".tmp".
  // EFileError with TempFolderProblem when there is no private folder for it.
  std::string NewTempFileName(const std::string& prefix) const;

  // The table sections of a template: one section "Table<i>" per pair. Written and read by the
  // options layer (options/template_tables.cpp, SaveTemplateTables and LoadTemplateTables), which
  // knows the template's keys.
  void SaveToIni(TMemIniFile& ini);
  // Opens the file as an INI file, SaveToIni, writes it back.
  void SaveToFile(const std::string& file_name);
  // Rebuilds the pairs from the table sections; mark: the section-name marker.
  void LoadFromIni(TMemIniFile& ini, const std::string& mark);
  // Opens the file and LoadFromIni with the mark "#" (console program).
  void LoadFromFile(const std::string& file_name);

  // The single exit of every statement of script creation: script mode writes CR LF and the
  // statement to Script; direct mode runs ExecuteStatement (nothing for stNone), counts it in
  // the pair's ExecuteInfo and fires OnExecuteStatement or OnExecuteError.
  void WriteStatement(const std::u16string& statement, TStatamentType kind, TCompareTable* pair);
  // For one result of a pair: whether a row goes into the new table and from which side, and
  // whether the result has a source row and a target row.
  TNewTableRowSource GetNewTableRowSource(const TCompareTable& pair,
                                          const TCompareResult& result) const;

  // ---- Virtual operations (class queries and the parts a database family supplies) ----
  virtual TSyncOptionsClass GetSyncOptionsClass() const;
  // Base: empty. MySQL: unlock, then lock the compared tables; loads what the pairs read
  // through the HTTP tunnel need of their tables (TMyCompareTable::PrepareTunnelledReads).
  virtual void BeforeCompare();
  // Writes the statements of the pairs in that order (entries: destination table names with
  // their table objects).
  virtual void SyncTables(TStringList& table_order) = 0;
  // The table collection of the target (is_target) or source database.
  virtual TMetaTables* GetTables(bool is_target) const = 0;
  // The new-table variant of script creation.
  virtual void SyncToNewTables() = 0;
  // Index of the named table among one side's tables, -1 when absent; owner gets the table's
  // owner name (MySQL: cleared).
  virtual int FindTableIndex(const std::string& name, bool is_source, std::string& owner) = 0;
  // Index of the named column in that table of one side, -1 when the table or column is
  // absent; type_group gets the column's group (kTypeGroupOther when absent).
  virtual int FindFieldIndex(int table_index, const std::string& name, TTypeGroup& type_group,
                             bool is_source) = 0;
  virtual TCompareTableClass GetTableItemClass() const = 0;
  virtual TCompareFieldClass GetFieldItemClass() const = 0;
  // Fills list with the destination tables in foreign-key order (referenced tables first).
  virtual void OrderTables(TStringList& list, bool target_to_source) = 0;
  virtual TCompareTablesClass GetTableListClass() const;
  // The result record's class (results are held by value, so the class cannot vary).
  virtual const TClassInfo& GetResultClass() const;
  // Called while a template's table section is written; empty.
  virtual void SaveTableExtras(TMemIniFile& ini, TCompareTable& pair, const std::string& section);
  // Runs one statement directly on the destination database.
  virtual void ExecuteStatement(const std::u16string& statement, TStatamentType kind) = 0;
  // Whether the script file is UTF-16 with a byte-order mark (base False).
  virtual bool IsUnicodeScript() const;
  // Pairs the columns of a table pair; True when at least one field pair was made.
  virtual bool AutoFillFields(TCompareTable& table) = 0;
  // A field pair may be a compare key unless its type group is 0, 1 or 5.
  virtual bool CanBeKey(const TCompareField& field) const;
  // The type group of a metadata column.
  virtual TTypeGroup GetTypeGroup(const TMetaField* meta_field) const = 0;
  // Base: False. MySQL: the two columns have the same type group.
  virtual bool IsCompatibleType(const TMetaField* field_a, const TMetaField* field_b) const;

 protected:
  mutable std::unique_ptr<TCompareTables> table_list_;
  mutable std::unique_ptr<TSyncOptions> sync_options_;
  std::unique_ptr<TdvFileStream> script_;
  // Script's file as the last ExecuteScript began to read it (ScriptChangedSinceRun); none
  // before a run, and after the script was made anew or edited.
  std::optional<TdvFileStream::TStamp> script_run_stamp_;
  // When set, script-mode statements go here instead of Script (statements written ahead of
  // their place in the script).
  TdvFileStream* statement_sink_ = nullptr;
  std::int64_t script_statement_count_ = 0;
  std::int64_t script_commit_count_ = 0;
  std::int64_t stopped_at_statement_ = 0;
  std::int64_t stopped_at_line_ = 0;
  std::int64_t changed_by_server_ = 0;
  std::string temp_folder_problem_;
  bool pair_finished_ = false;

 private:
  // Compare after its checks: BeforeCompare, then the workers.
  void CompareRun();
  // Runs work in a thread of its own (a member of the run's abort group) while the calling
  // thread runs the message pump and repeats a requested abort; raises what work raised.
  void RunWhilePumping(const std::function<void()>& work);
  // The calling thread's step of every wait of Compare: the front end's pump, and while a
  // Cancel is requested an abort of the run's calls every kCancelRepeat.
  void PumpWhileComparing();

  std::unique_ptr<myapi::TCallAbortGroup> call_abort_group_;
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> comparing_{false};
  std::chrono::steady_clock::time_point last_abort_{};
};

// The text that refuses a pair whose compare key would need a column that cannot be part of one
// (or that has no partner): "table `t`: column `c` cannot be part of the compare key", with no
// reason (for a pair whose tables are not at hand).
std::string KeyColumnRefused(const std::string& table, const std::string& column);
// The same for the key column column of pair (a source field's name; target_column names its
// partner, empty: the target's column of the same name), with the reason read from the two
// tables and what the user can do: the source has no such column, the target has no partner or
// gives it to another field, the partner is of another kind, or the column is of a kind no key
// can use (TEXT, BLOB, JSON, geometry).
std::string KeyColumnRefused(const TCompareTable& pair, const std::string& column,
                             const std::string& target_column = {});

// ---- The MySQL engine -------------------------------------------------------------------------

// The MySQL comparison engine the class factory hands out. Works on two TMyDatabase objects
// owned by the caller; can lock the compared tables for reading during the comparison; always
// writes a script (UTF-16 with a byte-order mark).
class TMyDataCompare : public TDataCompare {
 public:
  // Each database must be a TMyDatabase ("Invalid class typecast" otherwise). RecordsPerFetch
  // 1000. Installs on both databases a before-disconnect handler that sends "UNLOCK TABLES"
  // through the database that calls it while it is still connected; the handler does not
  // refer to the engine, so it keeps working after the engine is gone.
  TMyDataCompare(TComponent* owner, TMetaDatabase* source_db, TMetaDatabase* target_db);
  ~TMyDataCompare() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // The two databases given to the constructor; not owned.
  TMyDatabase* SourceDB = nullptr;
  TMyDatabase* TargetDB = nullptr;
  // Rows per keyset batch (see TMyCompareTable, Reading) and rows between reopenings of the
  // new-table writer; the results view changes it temporarily.
  std::int32_t RecordsPerFetch = 1000;
  // Lock the compared tables for reading during the comparison (on the engine's own
  // connections; the locks end with ExecuteScript, the next Compare or a disconnect).
  bool LockTables = false;

  // The before-disconnect handler installed on both databases.
  static void UnlockTablesBeforeDisconnect(TObject* sender);

  // Does nothing while LockTables is False. True: "LOCK TABLES `a` READ, `b` READ" per side on
  // SourceDB and TargetDB (tables refreshed first when never refreshed); False: "UNLOCK TABLES"
  // on SourceDB, then TargetDB.
  // A lock statement waits for other sessions' locks at most the database's read timeout
  // (the session's lock_wait_timeout is set for it to one second less, so that the server
  // answers before the client gives up, and restored after it; not through the HTTP tunnel,
  // whose requests are sessions of their own). When it runs out, the statement fails with
  // EDatabaseError (code 1205) naming the table that could not be locked (each table is tried
  // without waiting to find it), and the side locked before is unlocked again.
  void SetTablesLocked(bool lock);
  // Whether the compared tables are locked now: a SetTablesLocked(true) succeeded, neither
  // SetTablesLocked(false) nor ExecuteScript has undone it since, and the source database is
  // still connected.
  bool TablesLocked() const;

  // The direct-execution query; present only while CreateScript writes statements straight
  // into the destination database (never with TMySyncOptions, which always writes a script).
  TDirMySqlQuery* DirectQuery() const { return direct_query_.get(); }

  // Unlocks the tables, then runs Script through a batch executor on the destination
  // database's transaction, reporting each statement (OnScriptExecuting, OnExecuteError). The
  // session runs without autocommit meanwhile, so the script's COMMITs decide what is kept: a
  // run that stops rolls back what the last COMMIT did not keep and says so in its error.
  // Through an HTTP tunnel the statements up to each COMMIT run in one request, committed or
  // rolled back together by the web server (a stop by the user while their reports come takes
  // effect after them). A
  // row statement that changes no row is reported as a failed statement. A deadlock (or a lock
  // wait timeout after which the server rolls the transaction back) undoes its block: the block
  // runs again, up to kScriptBlockRuns (script_execution.h) times, after which its statements count as failed
  // (OnScriptRolledBack, whose reason names the block's table, then OnExecuteError for each). A connection that is lost or timed out
  // stops the run whatever AbortOnError says. Each failure report names the table and the
  // statement (FailedStatementText). The batch handlers
  // are removed from the transaction again after the run, so that a later batch on that
  // database never calls into a freed engine. A session of SourceDB or TargetDB that the server
  // dropped since the comparison (a restart, a killed or timed-out connection) is connected
  // again before anything runs; when the destination cannot be reached, the script's first
  // statement is reported failed with the reason (a lost connection: the run ends there).
  void ExecuteScript() override;
  // A front end's Cancel while ExecuteScript runs, on the thread that runs it (from its events
  // or from the wait pump of its statements): the run stops as a stop by the user, with
  // EExecutingAbort "Executing aborted" and the note of what was kept. A statement that waits
  // for the server now (for another session's lock, say) is ended on the server at once (KILL
  // QUERY through a connection of its own, myapi::TCallAbortGroup) and is where the run stops:
  // it is not reported, and the statements reported done since the last COMMIT are rolled back
  // (OnScriptRolledBack). When none waits, the run stops after the statement being reported.
  // Called again, it ends a wait that began since. Through an HTTP tunnel the tunnel script
  // ends the request in flight on the server (myapi::TCallAbortGroup::EndTunnelRequests): its
  // block fails at the statement it ran, is rolled back, and the run stops there as above; the
  // answers of blocks the web server had finished before are reported, and no request goes
  // after the Cancel. Called again a few seconds later while that answer has not come, it gives
  // the exchange up (what became of the block is then asked as for a lost answer). Does nothing
  // when no run is going on.
  void CancelScript();
  // Counts through the scanner of the destination's session (its SQL dialect).
  void ScriptEdited() override;

  TSyncOptionsClass GetSyncOptionsClass() const override;
  void BeforeCompare() override;
  void SyncTables(TStringList& table_order) override;
  TMetaTables* GetTables(bool is_target) const override;
  void SyncToNewTables() override;
  int FindTableIndex(const std::string& name, bool is_source, std::string& owner) override;
  int FindFieldIndex(int table_index, const std::string& name, TTypeGroup& type_group,
                     bool is_source) override;
  TCompareTableClass GetTableItemClass() const override;
  TCompareFieldClass GetFieldItemClass() const override;
  void OrderTables(TStringList& list, bool target_to_source) override;
  // Runs one statement on the direct-execution query. Exception "TMyDataCompare.
  // ExecuteStatement not assigned" without it; "Error code: <n>\r\n<message>" when it fails.
  void ExecuteStatement(const std::u16string& statement, TStatamentType kind) override;
  bool IsUnicodeScript() const override;
  // Pairs same-named columns of equal type codes; IsKey from the source column's primary-key
  // flag.
  bool AutoFillFields(TCompareTable& table) override;
  TTypeGroup GetTypeGroup(const TMetaField* meta_field) const override;
  bool IsCompatibleType(const TMetaField* field_a, const TMetaField* field_b) const override;
  // A column can be part of a compare key when its values compare exactly, by bytes or as
  // numbers (every type but TEXT, BLOB, JSON and geometry), on both sides.
  bool CanBeKey(const TCompareField& field) const override;

 protected:
  // The statements of one synchronized pair (script creation, normal variant): its DELETEs
  // into delete_sink, its header, index steps, INSERTs and UPDATEs into main_sink; a null sink
  // means the script itself (or direct execution). SyncTables puts the parts in place. Each
  // block ends with a COMMIT.
  void WriteRowStatements(TMyCompareTable& pair, TdvFileStream* main_sink,
                          TdvFileStream* delete_sink);
  // Positions a side of the pair on the row a result names and checks that it is the row the
  // comparison saw (its key hash); EDataCompare naming the table otherwise.
  void SeekResultRow(TMyCompareTable& pair, bool is_source, const TCompareResult& result);
  // The index step on the pair's destination table (drop: DROP INDEX; else re-create).
  void WriteIndexStatements(TMyCompareTable& pair, bool drop);

 private:
  // Batch events of ExecuteScript.
  void BeforeBatchExec(TObject* sender, std::u16string_view sql);
  void AfterBatchExec(TObject* sender, std::int64_t& result);
  void BatchError(TObject* sender, const Exception& error, bool& stop);
  void BatchRolledBack(const Exception& error, TScriptRollback what);
  void BatchWarnings(const TStatementWarnings& warnings);
  // The text of a failed statement's report: the reason, ":  " and the statement's name.
  std::string FailureText(const Exception& error) const;
  // The whole text of the statement whose events run (as UTF-8 has it), for OnExecuteError.
  std::u16string ExecutingStatementText() const;
  // Connects again each database whose session the server no longer has; the failure of the
  // destination's, if any (the other side's failure is not one: the script does not need it).
  std::optional<EDatabaseError> ReopenDroppedSessions(TMyDatabase& destination);

  std::unique_ptr<TDirMySqlQuery> direct_query_;
  // ExecuteScript: statements reported so far, the statements of the script (both with the
  // COMMITs), and the statement being executed: its text as UTF-8 (of a long statement only
  // its head, from its first character that is not blank: what FailedStatementText names),
  // whether that is the whole text, its kind and table, and the statement itself while its
  // events run (the batch executor's, valid until its report ends).
  std::int64_t executed_count_ = 0;
  std::int64_t total_results_ = 0;
  std::string executing_statement_;
  bool executing_whole_ = true;
  TStatementKind executing_kind_ = TStatementKind::kOther;
  std::string executing_table_;
  std::u16string_view executing_sql_;
  // The statements reported so far without the COMMITs (as ScriptStatementCount counts), the
  // number of the statement being executed (a COMMIT's: the one before it) and the line where it
  // begins, and whether it was reported done.
  std::int64_t statement_number_ = 0;
  std::int64_t executing_number_ = 0;
  std::int64_t executing_line_ = 0;
  bool executing_done_ = true;
  // The table of the last statement that named one (a block's statements are those of one
  // table), for the report of a block that was undone.
  std::string block_table_;
  // Statements of the running block reported done (since the last COMMIT, COMMITs not counted).
  std::int64_t block_reported_ = 0;
  // Of them, those the server changed on the way in.
  std::int64_t block_changed_by_server_ = 0;
  // ExecuteScript: why the destination's session could not be opened again (none: it answers).
  std::optional<EDatabaseError> unreachable_;
  // CancelScript: a run is going on (through the tunnel or not); the user stopped it; a wait was
  // ended (kill_pending_) when the group had sent kill_calls_ statements, and when; the tunnel
  // exchange that did not answer the end of its request was given up.
  bool script_running_ = false;
  bool script_tunnelled_ = false;
  bool script_cancelled_ = false;
  bool kill_pending_ = false;
  bool exchange_given_up_ = false;
  std::uint64_t kill_calls_ = 0;
  std::chrono::steady_clock::time_point kill_sent_{};
  bool tables_locked_ = false;
};

}  // namespace dv
