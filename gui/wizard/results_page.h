// The results page of the wizard window: for one table pair at a time, the compared rows of the
// source and of the target side by side in two grids (grSource, grTarget: two views of one
// TResultGridModel), one page of results at a time, coloured by result kind with the differing
// values of a different row in bold; the table choice (cbTables), the pair's "Synchronize the
// tables" check box (not ticked and disabled, with the reason, for a pair the script can have no
// statements for), a legend with the number of results of each kind, page buttons and the
// view options cbViewIdentical and seViewCount (which the job options read by those names), on
// the panel paViewOptions that the bar cxSplitter2 closes and opens. A change of either view
// option shows the selected pair again at once, from the first page.
//
// The window calls RebuildTableChoice after each comparison and ClearGrids when the pairs change
// or the window goes; as a page of the wizard (TWizardPage), arriving with Next shows the first
// pair (ShowFirstPair). A page is read when it is
// shown (TResultPageReader): the grids hold only the current page. While a page's rows are read
// the window's progress dialog is shown (one frame, a step per record, no Cancel).
//
// The results toolbar (dxResultDockControl) holds bbExport, which exports the selected pair's
// whole result to an Excel workbook (TfmExcelExport, TResultExport). A BLOB cell ("<BLOB>")
// carries a button that opens the BLOB viewer with the BLOB values of both sides of that record,
// read again for the click (BlobButtonClick).
//
// The two grids keep in step: vertical and horizontal scrolling, column widths and the current
// record of one are repeated on the other. F5 clicks buRefresh while the page is shown.
//
// GUI thread only.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

#include "gui/wizard/result_grid_model.h"
#include "gui/wizard/wizard_page.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QSpinBox;
class QTableView;
class QToolBar;
class QToolButton;

namespace dv {

class IWizardHost;
class TCollapseSplitter;
class TCompareTable;
class TResultPageReader;

class TResultsPage : public QWidget, public TWizardPage {
  Q_OBJECT

 public:
  explicit TResultsPage(IWizardHost& host, QWidget* parent = nullptr);
  ~TResultsPage() override;

  // After a comparison: the grids emptied, one cbTables entry per table pair ("source/target",
  // its value the pair's source table index), no entry selected, the page set to the first.
  void RebuildTableChoice();
  // On arriving at the page: no entry, then the first (which loads its first page).
  void ShowFirstPair();
  // Next: ShowFirstPair. Back shows the page as it was left.
  void Enter(TPageMove move) override;
  // Shows the current page of the selected pair (nothing without a pair, or when the page is
  // beyond the last). Errors of reading the rows propagate.
  void SetResultTreeList();
  // The legend captions with the selected pair's number of results of each kind.
  void UpdateResultCounts();
  // Both grids without columns and records; the pages read are forgotten.
  void ClearGrids();
  // The centred caption over the grids (the two sides' captions joined by " <-> ").
  void SetInfoCaption(const QString& text);
  // After a synchronization the results are from before it: the tables' rows are no longer
  // where the comparison found them, so no page is read (rows would be paired that were not
  // compared together). The grids are emptied, the page buttons, Refresh and Export are off,
  // and the note paResultsOutdated says so with buCompareAgain, which compares again
  // (OnCompareAgain). RebuildTableChoice (a new comparison) ends it. The same after No to
  // comparing again: the results are the last comparison's, and other sessions may have changed
  // the rows since (a row read now would show its new values in the colours of the old
  // comparison); the note then says that (laResultsNotComparedAgain in place of
  // laResultsOutdated).
  enum class TOutdatedBy { kSynchronization, kNotComparedAgain };
  void SetResultsOutdated(bool outdated, TOutdatedBy by = TOutdatedBy::kSynchronization);
  bool ResultsOutdated() const { return outdated_; }
  // Compares the pairs again and shows the first pair (the window's; errors are the handler's).
  std::function<void()> OnCompareAgain;
  // Both grids' columns as wide as the wider side's values of the page need (up to a limit),
  // alike on both sides; done after each page is shown.
  void FitColumnWidths();

  // Asks for the workbook's file name (TfmExcelExport) and exports the selected pair's result;
  // "Export complete" unless the workbook is opened. Nothing without a pair or on Cancel; an
  // error is shown in an error box.
  void bbExportClick();
  // Opens the BLOB viewer on the value of grid column column of record on one side, with the
  // BLOB values of both sides of the record; nothing when that cell has no value.
  void BlobButtonClick(bool is_source, int record, int column);

  // The selected pair; nullptr when none.
  TCompareTable* SelectedPair() const;
  // The current page, from 0.
  std::int64_t CurrentPage() const { return page_; }
  TResultGridModel& Model() { return model_; }

  // Controls (objectName as the member's name).
  QToolBar* dxResultDockControl = nullptr;
  QToolButton* bbExport = nullptr;
  QComboBox* cbTables = nullptr;
  QCheckBox* cbSynchronize = nullptr;
  // Under the table choice: why the selected pair gets no statements (its SyncProblem); hidden
  // when it gets them.
  QLabel* laSyncProblem = nullptr;
  QLabel* laInfo2 = nullptr;
  QTableView* grSource = nullptr;
  QTableView* grTarget = nullptr;
  QLabel* laPageOf = nullptr;  // the caption of paPages
  QPushButton* buPageFirst = nullptr;
  QPushButton* buForward = nullptr;
  QPushButton* buOnward = nullptr;
  QPushButton* buPageEnd = nullptr;
  QPushButton* buRefresh = nullptr;
  TCollapseSplitter* cxSplitter2 = nullptr;
  QFrame* paViewOptions = nullptr;
  QCheckBox* cbViewIdentical = nullptr;
  QSpinBox* seViewCount = nullptr;
  QLabel* laCollorIdentiacal = nullptr;
  QLabel* laColorMissng = nullptr;
  QLabel* laColorAdditional = nullptr;
  QLabel* laColorDifferent = nullptr;
  QFrame* paResultsOutdated = nullptr;
  QLabel* laResultsOutdated = nullptr;
  QLabel* laResultsNotComparedAgain = nullptr;
  QPushButton* buCompareAgain = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls();
  void LinkViews(QTableView* from, QTableView* to);
  // The grids' columns for the selected pair (records dropped).
  void CreateResultColumns(TCompareTable& pair);
  void GoToPage(std::int64_t page);
  // SetResultTreeList for the page's own buttons and keys: an error is shown in an error box.
  void ShowPage();
  void TableChanged();
  // cbSynchronize and laSyncProblem for the pair: a pair the script can have no statements for
  // (keys that clash in the destination) is shown not ticked, the box disabled, with the reason.
  void UpdateSyncCheck(const TCompareTable& pair);
  bool ViewIdentical() const;
  std::int64_t ViewRecordsCount() const;

  IWizardHost& host_;
  TResultGridModel model_;
  std::unique_ptr<TResultPageReader> reader_;
  std::int64_t page_ = 0;
  bool reset_page_ = false;
  bool outdated_ = false;
  bool refreshing_ = false;
  bool linking_ = false;  // one grid is following the other
};

}  // namespace dv
