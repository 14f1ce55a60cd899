// The Excel export dialog of the results page (fmExcelExport): the workbook's file name and
// whether to open the workbook when it is written. Export closes the dialog with OK only when
// a file name is given (a blank name is refused with a message and the dialog stays open); a
// name without an extension gets ".xls".
//
// GUI thread only.
#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;
class QPushButton;

namespace dv {

class TcxFilenameEdit;

class TfmExcelExport : public QDialog {
  Q_OBJECT

 public:
  explicit TfmExcelExport(QWidget* owner = nullptr);

  // The file name as confirmed (with its extension).
  QString FileName() const;

  QLabel* laFileName;
  TcxFilenameEdit* feFilename;
  QCheckBox* cbOpenAfter;
  QPushButton* buExport;
  QPushButton* buCancel;

 private:
  void buExportClick();
};

}  // namespace dv
