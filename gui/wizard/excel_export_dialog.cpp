// The Excel export dialog of the results page.
#include "gui/wizard/excel_export_dialog.h"

#include <QCheckBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "baseapp/lang_strings.h"
#include "gui/dialogs/file_edit_boxes.h"
#include "gui/dialogs/message_dialogs.h"
#include "gui/localization/form_localizer.h"
#include "gui/qt_text.h"

namespace dv {

TfmExcelExport::TfmExcelExport(QWidget* owner) : QDialog(owner, Qt::Tool) {
  setObjectName("fmExcelExport");
  setWindowTitle("Export to MS Excel");

  // Each widget gets the dialog or a layout inside it as its parent, so Qt deletes them all with
  // the dialog.
  laFileName = new QLabel("&File name", this);
  laFileName->setObjectName("laFileName");
  feFilename = new TcxFilenameEdit(this);
  feFilename->setObjectName("feFilename");
  feFilename->SetKind(TFileDialogKind::fdSave);
  // The edit box (like Qt's file dialog) takes its default extension without the dot.
  feFilename->DefaultExt = "xls";
  std::string filter;
  // The text after the key is the English default; it alternates a description and its mask,
  // separated by bars.
  GetLangString("sExcelFilter", "MS Excel files (*.xls)|*.xls|All files (*.*)|*.*", filter);
  feFilename->Filter = ToQ(filter);
  // The ampersand in the label makes Alt+F move the focus to the edit box.
  laFileName->setBuddy(feFilename);
  cbOpenAfter = new QCheckBox("Open MS Excel file after export", this);
  cbOpenAfter->setObjectName("cbOpenAfter");
  buExport = new QPushButton("Export", this);
  buExport->setObjectName("buExport");
  buExport->setDefault(true);
  buCancel = new QPushButton("Cancel", this);
  buCancel->setObjectName("buCancel");

  auto* form = new QVBoxLayout(this);
  form->setContentsMargins(8, 8, 8, 8);
  form->setSpacing(4);
  form->addWidget(laFileName);
  form->addWidget(feFilename);
  form->addSpacing(4);
  form->addWidget(cbOpenAfter);
  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(0, 6, 0, 0);
  buttons->setSpacing(6);
  buttons->addStretch();
  buttons->addWidget(buExport);
  buttons->addWidget(buCancel);
  form->addLayout(buttons);
  resize(380, 120);

  // Export goes through the name check, and only that handler accepts; Cancel rejects directly,
  // whatever the box holds.
  connect(buExport, &QPushButton::clicked, this, [this] { buExportClick(); });
  connect(buCancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* localizer = new TZanvoFormLocalizer(this);
  localizer->setObjectName("ZanvoFormLocalizer1");
  localizer->SetPropNames({"Caption", "Hint"});
  // These strings repeat object names set above, so a renamed object must be renamed here too.
  localizer->SetExcluded({"ZanvoFormLocalizer1", "feFilename"});
  localizer->SetSource(GetLangSource());
}

QString TfmExcelExport::FileName() const {
  // Trimming makes a name of nothing but blanks count as empty in buExportClick.
  return feFilename->FileName().trimmed();
}

void TfmExcelExport::buExportClick() {
  QString name = FileName();
  if (name.isEmpty()) {
    // Not ".xls" in the program's folder: the user is asked for a name.
    std::string text;
    GetLangString("sExportNoFileName", "Enter the name of the file to export to.", text);
    ErrorMessage(ToQ(text));
    feFilename->setFocus();
    return;
  }
  // Only the last path part is searched for a dot: "my.dir/report" becomes "my.dir/report.xls",
  // while "report.2024" stays as it is.
  const QString base = QDir::fromNativeSeparators(name).section('/', -1);
  // The completed name goes back into the box because FileName reads it from there after the
  // dialog closes.
  if (!base.contains('.')) feFilename->SetFileName(name + ".xls");
  accept();
}

}  // namespace dv
