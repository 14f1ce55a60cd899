/*
 * Carries out a data comparison for the wizard: checks the options, puts the needed questions to
 * the user, sets up the engine, runs it under the progress dialog and reports the table pairs that
 * will not be synchronized. CompareData leads, and the column checks at the top supply its key
 * warning. While the engine works it calls back into the Do... handlers, which turn a table's
 * record counts into progress and pass a Cancel on to that table. The host's Compared flag is
 * cleared before the warnings and set once the engine has returned normally.
 */
#include "gui/wizard/comparison_run.h"

#include <QApplication>
#include <algorithm>
#include <string>
#include <vector>

#include "baseapp/lang_strings.h"
#include "compare/engine/compare_field.h"
#include "compare/engine/compare_table.h"
#include "compare/engine/data_compare.h"
#include "gui/dialogs/message_dialogs.h"
#include "gui/lang_text.h"
#include "gui/preferences/wizard_options.h"
#include "gui/progress/lock_wait_note.h"
#include "gui/progress/progress_dialog.h"
#include "gui/qt_text.h"
#include "gui/wizard/wizard_host.h"
#include "metadata/mysql/my_fields.h"
#include "metadata/mysql/my_indices.h"
#include "metadata/mysql/my_table.h"
#include "platform/exceptions.h"

namespace dv {

// A null field, or one that is not a TMyField, gives a null cast and so false.
bool IsPrimaryKeyField(const TMetaField* field) {
  const auto* column = dynamic_cast<const TMyField*>(field);
  return column && column->HasFlag(myffPriKey);
}

namespace {

// Whether the column belongs to its table's primary key. The server marks a table's first
// unique NOT NULL column as "PRI" when the table has no primary key at all; such a column is not
// part of one. A table whose indexes were not read is taken at the column's mark.
bool InPrimaryKey(const TMetaField* field) {
  if (!IsPrimaryKeyField(field)) return false;
  const auto* fields = dynamic_cast<const TMyFields*>(field->GetCollection());
  const TMyTable* table = fields ? fields->OwnerTable() : nullptr;
  if (!table) return true;
  const TMyIndices& indices = table->Indices();
  if (indices.Count() == 0) return true;
  for (int i = 0; i < indices.Count(); ++i) {
    const TMyIndex* index = indices.GetItem(i);
    if (!index->IsPrimary()) continue;
    const TMyIndexParts& parts = index->Parts();
    for (int j = 0; j < parts.Count(); ++j)
      if (AnsiSameText(parts.GetItem(j)->FieldName(), field->Name())) return true;
    // The first primary index settles it: a marked column that is not among its parts is refused.
    return false;
  }
  // There are indexes but no primary one, so the column carries the mark without a primary key
  // behind it.
  return false;
}

}  // namespace

TComparisonRun::TComparisonRun(IWizardHost& host) : host_(host) {}

bool TComparisonRun::HasBlobFieldPairs() const {
  const TCompareTables& tables = host_.DataCompare().TableList();
  for (int i = 0; i < tables.Count(); ++i) {
    const TCompareFields& fields = tables.GetItem(i)->Fields();
    for (int j = 0; j < fields.Count(); ++j)
      if (fields.GetItem(j)->IsBlob()) return true;
  }
  return false;
}

// Builds the text of the key warning, one name per line in the order met; empty when no key column
// falls outside a primary key. Each side is judged by itself: a pair whose source column is
// primary and whose target column is not adds just the target name.
std::string TComparisonRun::NonPrimaryKeyList() const {
  std::string list;
  std::vector<std::string> listed;
  // Each name once: a column that is not primary on either side, where both sides carry the same
  // names, is one entry.
  auto add = [&list, &listed](const std::string& name) {
    if (std::find(listed.begin(), listed.end(), name) != listed.end()) return;
    listed.push_back(name);
    if (!list.empty()) list += "\r\n";
    list += name;
  };
  const TCompareTables& tables = host_.DataCompare().TableList();
  for (int i = 0; i < tables.Count(); ++i) {
    TCompareTable* table = tables.GetItem(i);
    const TCompareFields& fields = table->Fields();
    for (int j = 0; j < fields.Count(); ++j) {
      TCompareField* field = fields.GetItem(j);
      if (!field->IsKey()) continue;
      // An object that is not a TMetaField becomes null here; InPrimaryKey answers false for it,
      // so its name is listed.
      const auto* source = dynamic_cast<const TMetaField*>(field->SourceObject());
      // A field pair's names are already "table.column".
      if (!InPrimaryKey(source)) add(field->GetSourceName());
      const auto* target = dynamic_cast<const TMetaField*>(field->TargetObject());
      if (!InPrimaryKey(target)) add(field->GetTargetName());
    }
  }
  return list;
}

// Returns false when the user keeps the earlier comparison and true after a finished run. A bad
// thread count, a declined warning or an exception from the engine leaves by exception instead.
bool TComparisonRun::CompareData() {
  TWizardOptions& options = host_.Options();
  constexpr int kMaxThreads = TWizardOptions::kMaxThreadsCount;
  const int threads = options.GetThreadsCount();
  // Checked before anything changes, so a refused count leaves the Compared flag and the engine's
  // settings as they were.
  if (threads < 1 || threads > kMaxThreads)
    throw Exception(FormatLangString(
        "sThreadCountError", "The number of threads must be between 1 and %d", {kMaxThreads}));

  if (options.ConfirmRecomparing && host_.Compared()) {
    bool dont_ask = false;
    const int answer = MessageDlgWithCheck(
        ToQ(LangStd("sRecompareQuest", "Do you want to re-compare the data?")),
        TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, 0,
        ToQ(LangStd("sRecompareCheck", "Re-compare do not ask confirmation in future")), dont_ask);
    // Yes clears the flag and lets the run go on; any other answer keeps it set, and the test
    // below returns before the engine is touched.
    host_.SetCompared(answer != mrYes);
    options.ConfirmRecomparing = !dont_ask;
  } else {
    host_.SetCompared(false);
  }
  if (host_.Compared()) return false;

  TDataCompare& engine = host_.DataCompare();
  // The direction among them: the comparison pairs the keys as the destination holds them.
  options.AssignToDataCompare(engine);
  // Set after AssignToDataCompare, so these values stand whatever that call stored.
  engine.IgnoreCase = options.GetIgnoreCase();
  engine.CompareBlobs = options.GetBlobs();
  engine.ThreadsCount = threads;
  // The handlers capture this and stay installed after the return, so this object must be alive
  // whenever the engine fires them.
  engine.OnComparing = [this](TObject* s, std::int64_t n, std::int64_t c, TCompareTable* t) {
    DoComparing(s, n, c, t);
  };
  engine.OnHashing = [this](TObject* s, std::int64_t n, std::int64_t c, TCompareTable* t) {
    DoHashing(s, n, c, t);
  };
  engine.OnBeforeCompare = [this](TObject* s, TCompareTable* t) { DoBeforeCompare(s, t); };
  engine.OnBeforeCalculate = [this](TObject* s, TCompareTable* t) { DoBeforeCalculate(s, t); };
  engine.OnBeforeHashing = [this](TObject* s, TCompareTable* t) { DoBeforeHashing(s, t); };
  // Compare runs this whenever it waits (also while its lock statements wait for other
  // sessions): the window keeps painting, and a Cancel ends what the run waits for at once.
  engine.ProcessMessages = [this, &engine] {
    QApplication::processEvents();
    // Looked up after the events have run, so a Cancel click handled just now is already seen.
    TfmMultiThreadDialog* dialog = host_.ProgressDialog();
    if (dialog && dialog->Cancelled()) engine.Cancel();
  };

  // While a template loads, neither warning is shown and UseOnlyCompareKey is left alone.
  if (!host_.LoadingTemplate()) {
    if (!options.GetBlobs() && HasBlobFieldPairs()) {
      const std::string text =
          LangStd("sBlobWarning",
                  "The option 'Compare BLOB values' is not selected but there are BLOBs in field "
                  "correspondence list. \r\nBLOB fileds will be unable for comparison and "
                  "syncronization.\r\nContinue?");
      // Any answer but Yes aborts; the Compared flag is already cleared by then and stays so.
      if (MessageDlgEx(ToQ(text), TMsgDlgType::mtWarning, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo},
                       0) != mrYes)
        Abort();
    }
    const std::string list = NonPrimaryKeyList();
    if (!list.empty()) {
      const std::string text = FormatLangString(
          "sPkWarning",
          "There are fields in correspondence list for which comparison key is not a primary "
          "key:\r\n%s\r\nIt may cause the incorrect comparison.\r\nContinue?",
          {list});
      if (MessageDlgEx(ToQ(text), TMsgDlgType::mtWarning, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo},
                       0) != mrYes)
        Abort();
    }
    // True when every key column is in a primary key; false when the user accepted the warning.
    options.SetUseOnlyCompareKey(list.empty());
  }

  {
    // No more frames than tables, but at least one: 8 threads with 3 tables give 3, with no tables
    // 1.
    const int frames = std::max(1, std::min(threads, engine.TableList().Count()));
    TfmMultiThreadDialog* dialog = host_.ShowProgress(frames);
    // The destructor hides the progress and unlocks the trees on every way out of the block, also
    // when Compare throws.
    struct Finally {
      TComparisonRun& run;
      ~Finally() {
        run.host_.HideProgress();
        if (run.SetTreesLocked) run.SetTreesLocked(false);
      }
    } finally{*this};
    // The lock statements and the workers' reads may wait for other sessions' locks: the dialog
    // is shown with room for the note that says so (and the note goes before the dialog).
    const TLockWaitNote lock_note(dialog);
    if (dialog) dialog->show();
    if (SetTreesLocked) SetTreesLocked(true);
    if (AssignSpecOptions) AssignSpecOptions();
    engine.Compare();
    // Reached only when Compare returns; an exception skips it and the flag stays cleared.
    host_.SetCompared(true);
  }
  // Called after the block has closed, so the progress dialog is hidden and the trees are unlocked
  // before the message box opens.
  ReportKeyClashes();
  return true;
}

// Tables with an empty KeyClash add nothing, so an empty result means there is nothing to report.
std::string TComparisonRun::KeyClashList() const {
  std::string list;
  const TCompareTables& tables = host_.DataCompare().TableList();
  for (int i = 0; i < tables.Count(); ++i) {
    const std::string& clash = tables.GetItem(i)->KeyClash;
    if (clash.empty()) continue;
    if (!list.empty()) list += "\r\n";
    list += clash;
  }
  return list;
}

void TComparisonRun::ReportKeyClashes() const {
  const std::string list = KeyClashList();
  // Nothing to tell to a window that closes once the comparison is done.
  if (list.empty() || host_.ClosingAfterWork()) return;
  const std::string text =
      FormatLangString("sPairsNotToSynchronize",
                       "These table pairs will not be synchronized:\r\n%s", {list});
  MessageDlgEx(ToQ(text), TMsgDlgType::mtWarning, {TMsgDlgBtn::mbOK}, 0);
}

// ---- Worker events ----------------------------------------------------------------------------

void TComparisonRun::DoBeforeCalculate(TObject*, TCompareTable* table) {
  TfmMultiThreadDialog* dialog = host_.ProgressDialog();
  if (!dialog) return;
  dialog->PostAction(table->ThreadIndex,
                     ToQ(FormatLangString("sCalculate", "Preparing to compare %s and %s",
                                          {table->GetSourceName(), table->GetTargetName()})));
}

void TComparisonRun::DoBeforeHashing(TObject*, TCompareTable* table) {
  TfmMultiThreadDialog* dialog = host_.ProgressDialog();
  if (!dialog) return;
  const int index = table->ThreadIndex;
  dialog->PostAction(index, ToQ(FormatLangString("sHashingProcess", "Hashing of table \"%s\"",
                                                 {table->GetSourceName()})));
  // Twice the records, to leave room for the comparison that follows the hashing: 1000 source and
  // 500 target records give 3000.
  dialog->PostMax(index, 2 * (table->SourceRecordCount + table->TargetRecordCount));
}

void TComparisonRun::DoHashing(TObject*, std::int64_t rec_no, std::int64_t, TCompareTable* table) {
  TfmMultiThreadDialog* dialog = host_.ProgressDialog();
  if (!dialog) return;
  dialog->PostPosition(table->ThreadIndex, rec_no);
  // Stops just this table; each other table is stopped at its own next progress event.
  if (dialog->Cancelled()) table->Stop();
}

void TComparisonRun::DoBeforeCompare(TObject*, TCompareTable* table) {
  TfmMultiThreadDialog* dialog = host_.ProgressDialog();
  if (!dialog) return;
  const int index = table->ThreadIndex;
  dialog->PostAction(index,
                     ToQ(FormatLangString("sComparing", "Comparing tables \"%s\" and \"%s\"",
                                          {table->GetSourceName(), table->GetTargetName()})));
  std::int64_t maximum = table->SourceRecordCount + table->TargetRecordCount;
  // Keeps the scale DoBeforeHashing set for a hashed table: 1000 and 500 records give 3000 again,
  // and 1500 without hashing.
  if (table->UseHashCompare()) maximum *= 2;
  dialog->PostMax(index, maximum);
}

void TComparisonRun::DoComparing(TObject*, std::int64_t rec_no, std::int64_t record_count,
                                 TCompareTable* table) {
  TfmMultiThreadDialog* dialog = host_.ProgressDialog();
  if (!dialog) return;
  std::int64_t position = rec_no;
  // Comparing continues where hashing ended on the bar: with a record_count of 1500, rec_no 200 is
  // posted as 1700.
  if (table->UseHashCompare()) position += record_count;
  dialog->PostPosition(table->ThreadIndex, position);
  if (dialog->Cancelled()) table->Stop();
}

}  // namespace dv
