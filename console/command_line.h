// The console program's run: one saved template, run unattended. TCommandLine reads the
// arguments, keeps the logs, loads the template into a TConsoleOptions, connects both
// databases, rebuilds the table pairs from the template, compares with one worker thread,
// creates the synchronization script, runs it and/or copies it to the template's script file,
// prints progress and ends with an exit code (0 done, 1 failed). TMyCommandLine is the MySQL
// program's class. While the run works, a SIGTERM or SIGINT that ends the program (where the
// program installs the handler) leaves a last log line naming the signal and the statements
// kept so far (console/termination_note.h).
//
// Command line: the template first (a bare file name is looked up next to the program), then
// the switches "-L" (texts in the language the desktop program chose), "-B" (quiet: no progress
// lines; there is no console window to hide) and "-log<file>" (an extra log besides the main
// one). "/?" prints the usage.
//
// Output is UTF-8. Progress is redrawn in place with carriage returns on a terminal; on any
// other output (a pipe, a file) each new progress text is a line of its own. Every line that
// is logged is appended to the log files at once, so a run that is killed leaves its trace.
// Known passwords (the template's database and SSH passwords, the HTTP tunnel's secret) are
// masked in everything printed and logged. A private key protected by a pass phrase cannot be
// used (nobody can be asked): the connect fails with an error that says so; so does an SSH
// server whose host key is not known, naming the ssh-keyscan command that adds it. While the
// object lives it is the tunnel's warning hook: a tunnel URL that is not encrypted gives a
// WARNING line.
//
// Threads: the run is the calling thread's; the engine's progress events arrive from its
// worker thread (one worker) while the calling thread waits inside Compare. Output and log
// writes are serialised.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "compare/engine/compare_types.h"
#include "compare/script/script_tally.h"
#include "dataaccess/client/statement_warnings.h"
#include "platform/exceptions.h"
#include "platform/persistent.h"

namespace dv {

class TCompareTable;
class TConsoleOptions;
class TDataCompare;
class TLogFile;
class TStringList;
class TTerminationKiller;
class TTerminationNote;
class TTunnelOptions;

// Trimmed text; when it is longer than one character and begins and ends with a double quote,
// the text between them with doubled quotes made single.
std::string ExtractQuotedValue(std::string_view text);

// Adds the items of Text separated by Separator to List and returns how many were added. A
// separator inside double quotes does not end an item (an item that begins with a quote is
// inside quotes while it has seen an odd number of them); an item that began with a quote goes
// through ExtractQuotedValue; every item is trimmed, and items that are then empty are
// skipped.
int SplitQuoted(TStringList& list, std::string_view text, char separator);

// Position / Total x 100 truncated towards zero, a Total of 0 or less counting as 1; any
// result above 100 is 100.
int Percent(std::int64_t position, std::int64_t total);

class TCommandLine : public TObject {
 public:
  // Args: the arguments after the program's own name; ProgramPath: the running program's
  // file (its folder holds templates given by bare name and, when writable, the main log);
  // Out: standard output. ProgressAsLines: Out is no terminal (a pipe, a file), where a text
  // redrawn with carriage returns would pile up into one endless line; each progress text is
  // then a line of its own. Raises Exception "Set the server type!!!!" when no server type is
  // set. Opens the logs and reads the switches; a log that cannot be opened is reported by
  // Run.
  TCommandLine(std::vector<std::string> args, std::string program_path, std::ostream& out,
               bool progress_as_lines = false);
  ~TCommandLine() override;
  TCommandLine(const TCommandLine&) = delete;
  TCommandLine& operator=(const TCommandLine&) = delete;

  // The whole run; returns the exit code. Errors are printed and logged, never raised.
  int Run();
  int ExitCode() const { return exit_code_.load(); }

  // ---- Output and log ----
  // Text (prefixed with the localized "sError" and a blank when IsError) and a line end; an
  // error line starts on a line of its own after an open progress line. Logged when Log.
  void WriteLine(const std::string& text, bool log = false, bool is_error = false);
  // Text without a line end, flushed at once; nothing is printed in quiet mode ("-B"). Logged
  // when Log. With progress as lines, every text between the carriage returns and line feeds
  // of Text is printed as a line of its own without its trailing blanks, unless it equals the
  // progress line printed last (since the last WriteLine).
  void WriteProgress(const std::string& text, bool log = false);
  // Text as lines into the main log and the extra log (see LogLines: "" adds nothing, "\r\n"
  // one empty line). A log that cannot be written is reported once and makes the exit code 1.
  void AppendToLog(const std::string& text);
  // "sScriptExecuting" and ": %d%%" with AbortExecuteOnError, else ": %d%%, Error: %d, OK: %d"
  // with the failed and executed counts, followed by ", Not known: %d" once statements count
  // as not known (UnknownCount). Needs the run objects.
  std::string ExecutionProgressText(int percent) const;

  // ---- What the arguments said ----
  const std::vector<std::string>& Args() const { return args_; }
  bool LocalizationSwitch() const { return load_localization_; }
  bool QuietSwitch() const { return quiet_; }
  std::string LogFileName() const;       // "" when the main log could not be opened
  std::string ExtraLogFileName() const;  // "" without "-log"
  const std::string& TemplatePath() const { return template_path_; }

  // ---- Run objects ----
  // The options, the two tunnel settings and the engine with its events bound.
  void CreateRunObjects();
  // Frees the engine first (it works on the options' database objects), then the tunnel
  // settings and the options; logs the finish line. Nothing when they do not exist.
  void FreeRunObjects();
  TConsoleOptions* Options() const { return options_.get(); }
  TDataCompare* Engine() const { return engine_.get(); }

  // Script execution counters of the last run (the engine's tally, compare/script/script_tally.h).
  const TScriptTally& Tally() const { return tally_; }
  std::int64_t ExecutedCount() const { return tally_.Executed(); }
  std::int64_t FailedCount() const { return tally_.Failed(); }
  // Statements done in a block whose COMMIT lost its answer: kept or undone, nobody knows.
  std::int64_t UnknownCount() const { return tally_.NotKnown(); }
  bool AnyFailed() const { return any_failed_; }

  // ---- The engine's events ----
  void DoBeforeTable(TObject* sender, TCompareTable* table);
  void DoComparing(TObject* sender, std::int64_t rec_no, std::int64_t record_count,
                   TCompareTable* table);
  void DoAlterCompare(TObject* sender, TCompareTable* table);
  void DoHashing(TObject* sender, std::int64_t rec_no, std::int64_t record_count,
                 TCompareTable* table);
  void DoScriptCreating(TObject* sender, std::int64_t rec_no, std::int64_t record_count,
                        TCompareTable* table, bool& abort);
  void DoBeforeScriptExecute(TObject* sender);
  void DoScriptExecuting(TObject* sender, std::int64_t rec_no, std::int64_t record_count,
                         const std::string& action_process, bool& abort);
  void DoExecuteError(TObject* sender, std::int64_t rec_no, std::int64_t record_count,
                      const std::u16string& statement, const Exception& error);
  void DoScriptRolledBack(TObject* sender, std::int64_t undone, TScriptRollback what,
                          const Exception& reason);
  void DoScriptWarnings(TObject* sender, const std::string& statement,
                        const TStatementWarnings& warnings);

 protected:
  // Called right before the step they name; empty here.
  virtual void HookBeforeCreateScript();
  virtual void HookBeforeCompare();
  virtual void HookBeforeConnect();
  virtual void HookBeforeExecuteScript();

 private:
  void InitLog();
  void RunSteps();
  void LoadLocalization();
  void PrintBanner();
  void PrintUsage();
  void LoadTemplate();
  bool ConnectDatabases();
  bool CompareTables();
  void MakeScript();
  // Whether the script file of a template that saves its script can take it (the checks of
  // the copy itself); else the error is reported and the exit code is 1.
  bool CheckScriptFile();
  bool SaveScript();
  void SetFailed() {
    run_failed_.store(true);
    exit_code_.store(1);
  }
  // A file the run writes besides the databases (a log, the script file) could not be written;
  // What says which ("the log file '...' could not be written"). The exit code is 1, but the
  // synchronization itself has not failed on its account.
  void SetFileFailed(const std::string& what);
  // Whether the run failed only because such files could not be written.
  bool OnlyFilesFailed() const;
  // ", but " and what SetFileFailed was told (joined by "; "), for the last line; "" when every
  // file was written.
  std::string UnwrittenFilesText() const;
  // What tells one progress report from the next: the kind of progress, its table, its
  // percentage and (execution) its failures so far.
  struct TProgressStep {
    char Kind = 0;
    const void* Table = nullptr;
    int Percent = -1;
    std::int64_t Failures = 0;
    friend bool operator==(const TProgressStep&, const TProgressStep&) = default;
  };
  // Writes the progress text made by text() unless the current line already shows the same
  // step, so that a report per row prints (and formats) no more than one text per percent.
  // With progress as lines only the phase of a table counts: its first report prints phase()
  // (the text without the percent) as a line, the others nothing; without phase nothing.
  // Nothing in quiet mode.
  void WriteProgressStep(const TProgressStep& step, const std::function<std::string()>& text,
                         const std::function<std::string()>& phase = {});
  // A table's hashing or script-creation progress: "<text naming the table>: <percent>%".
  void WriteTableProgress(char kind, const TCompareTable* table, int percent, const char* text_name,
                          const char* text);
  // The script execution's progress: a new text for a new percentage or a new failure.
  void WriteExecutionProgress(std::int64_t rec_no, std::int64_t record_count);
  // Masks the known passwords.
  std::string Redact(std::string text) const;
  // Unlocked parts of the output operations (output_mutex_ held by the caller).
  void Print(const std::string& text);
  void Log(const std::string& text);
  // WriteProgress's printing when progress goes as lines.
  void PrintProgressLines(const std::string& text);
  // Whether the output shows the last progress text (so that the same step need not be
  // written again).
  bool ProgressShown() const;
  std::string ComparingText(const TCompareTable* table) const;

  std::vector<std::string> args_;
  std::string program_path_;
  std::ostream& out_;
  std::string template_path_;

  bool load_localization_ = false;
  bool quiet_ = false;
  std::unique_ptr<TLogFile> log_;
  std::unique_ptr<TLogFile> extra_log_;
  // While the run works: the line a SIGTERM or SIGINT leaves in the logs (freed before them).
  std::unique_ptr<TTerminationNote> termination_note_;
  // While the run objects live: what ends the run's statements on the server on such a signal.
  std::unique_ptr<TTerminationKiller> termination_killer_;
  std::string log_error_;  // why a log could not be opened
  bool log_write_failed_ = false;
  bool progress_open_ = false;   // a progress piece is on the current line
  bool progress_as_lines_ = false;
  std::string last_progress_line_;  // with progress as lines: the last one since a WriteLine
  TProgressStep progress_step_;  // its step when WriteProgressStep wrote it
  TProgressStep phase_step_;     // with progress as lines: the phase whose line was printed last
  const TCompareTable* hashing_table_ = nullptr;
  // The pair whose statements the script creation is writing (calling thread only).
  const TCompareTable* script_table_ = nullptr;
  // The pair of the last comparison report and its percentage.
  const TCompareTable* compared_table_ = nullptr;
  int compared_percent_ = 0;
  mutable std::recursive_mutex output_mutex_;
  std::vector<std::string> secrets_;

  std::unique_ptr<TConsoleOptions> options_;
  std::unique_ptr<TTunnelOptions> source_tunnel_;
  std::unique_ptr<TTunnelOptions> target_tunnel_;
  std::unique_ptr<TDataCompare> engine_;

  // What the script run did so far.
  TScriptTally tally_;
  int execution_percent_ = 0;  // of the last execution progress text
  bool any_failed_ = false;
  bool stop_reported_ = false;  // a failing statement stopped the run and was reported
  std::atomic<int> exit_code_{0};
  std::atomic<bool> run_failed_{false};  // failed for anything but an unwritten file
  std::vector<std::string> unwritten_files_;  // what SetFileFailed was told (output_mutex_)
};

// The MySQL program's command line: the engine locks the compared tables for reading while it
// compares when the template's database-family options say so.
class TMyCommandLine : public TCommandLine {
 public:
  using TCommandLine::TCommandLine;

 protected:
  // The database-family options' LockTables onto the engine.
  void HookBeforeCompare() override;
  void HookBeforeExecuteScript() override;
};

}  // namespace dv
