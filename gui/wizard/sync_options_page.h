// Page 4 of the wizard window (tsPrepareSinh): the synchronization options. Its controls are
// the storage of the job options (TWizardOptions reads and writes them by objectName); the
// direction radios relabel the record-kind boxes, the new-table box switches which options
// apply, and every change marks the script outdated. Next on this page creates the script
// (CreateSyncScript).
//
// The window: binds the engine's script-creation events (AttachEngineEvents), calls
// UpdateDirectionCaptions after connecting and on a language change, UpdateDirectionOptions
// when the options write the direction, UpdateNewTableOptions when they write the new-table
// option, and connects ScriptOutdated to the log page's ClearLog. As a page of the wizard
// (TWizardPage) it brings the direction options up to date whenever it is shown, and Next leaves
// it by creating the script while the window's ScriptChanged flag is set (then OnScriptReady).
//
// GUI thread only.
#pragma once

#include <QElapsedTimer>
#include <QWidget>
#include <cstdint>
#include <functional>

#include "gui/wizard/wizard_page.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;

namespace dv {

class IWizardHost;
class TCompareTable;
class TDataCompare;
class TObject;

// How often script creation brings the progress dialog and the window up to date (ms).
inline constexpr int kScriptProgressInterval = 50;

class TSyncOptionsPage : public QWidget, public TWizardPage {
  Q_OBJECT

 public:
  explicit TSyncOptionsPage(IWizardHost& host, QWidget* parent = nullptr);

  // " Table synchronization options "
  QGroupBox* gbTableOptions = nullptr;
  QRadioButton* cbSyncST = nullptr;  // selected
  QRadioButton* cbSyncTS = nullptr;
  QCheckBox* cbSyncInNewTable = nullptr;
  QLabel* laPostfix = nullptr;
  QLineEdit* edTablePostFix = nullptr;  // "_sync"
  // " Synchronization preferences "
  QGroupBox* gbSyncPref = nullptr;
  QCheckBox* cbDelAddRecs = nullptr;       // rows only in the source; on
  QCheckBox* cbInsMissRecs = nullptr;      // rows only in the target; on
  QCheckBox* cbDifferent = nullptr;        // on
  QCheckBox* cbDisableTriggers = nullptr;  // hidden (MySQL)
  QCheckBox* cbCreateComputed = nullptr;   // hidden (MySQL); on
  QCheckBox* cbUseOnlyCompareKey = nullptr;
  QLabel* laCommit = nullptr;
  QSpinBox* seCommitAfter = nullptr;  // 100
  QLabel* laRecs = nullptr;
  QCheckBox* cbDropIndexes = nullptr;  // on
  QCheckBox* cbLoadScript = nullptr;

  // The direction radios name both sides: "Synchronize from source to &target (%s -> %s)".
  void UpdateDirectionCaptions(const QString& source_side, const QString& target_side);
  // The verbs of cbDelAddRecs and cbInsMissRecs for the chosen direction, then
  // UpdateNewTableOptions.
  void UpdateDirectionOptions();
  // The postfix and the computed-fields box apply only to new tables; the compare-key, trigger
  // and index options only without them.
  void UpdateNewTableOptions();

  // UpdateDirectionOptions.
  void Shown() override;
  // Next: OnCompareForTheDirection, then CreateSyncScript while the window's ScriptChanged is
  // set, then OnScriptReady; an error of any keeps the user on the page.
  void Leave(TPageMove move) override;
  // The window compares the pairs again when the direction chosen here is not the one their
  // results were compared in (a comparison makes the script outdated).
  std::function<void()> OnCompareForTheDirection;
  // The script fits the options now: the window loads it into the script page when that page is
  // to be shown.
  std::function<void()> OnScriptReady;

  // Copies the options onto the engine and writes the script, with the progress dialog shown.
  // Success clears the window's ScriptChanged; an error (or the silent abort of a cancel)
  // propagates and leaves it set. Next does the same and then OnScriptReady under the same
  // dialog, so that it stays up until the script is in the editor.
  void CreateSyncScript();

  // Binds the engine's OnBeforeScriptCreate and OnScriptCreating to the handlers below.
  void AttachEngineEvents();
  // Per table pair: the progress maximum := the pair's number of results, the position 0, the
  // text names the pair.
  void DoBeforeScriptCreate(TObject* sender, TCompareTable* table);
  // Per result: a cancel in the dialog stops the creation; the progress position and text and
  // the window's events are served for a new table and then every kScriptProgressInterval ms.
  void DoScriptCreating(TObject* sender, std::int64_t rec_no, std::int64_t record_count,
                        TCompareTable* table, bool& abort);

 signals:
  // An option changed: the script no longer fits them (the window's ScriptChanged is set
  // already); the log of the last run goes.
  void ScriptOutdated();

 private:
  void OptionChanged();
  // CreateSyncScript without the dialog.
  void WriteSyncScript();

  IWizardHost& host_;
  // Script creation: the table whose text the progress dialog shows, and the time since the
  // dialog and the window were last brought up to date.
  const TCompareTable* shown_table_ = nullptr;
  QElapsedTimer progress_clock_;
};

}  // namespace dv
