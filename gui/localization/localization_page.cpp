// The Localization page: the rows of the language list kept in step with the language source.
#include "gui/localization/localization_page.h"

#include <QComboBox>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <filesystem>
#include <system_error>

#include "baseapp/lang_strings.h"
#include "baseapp/language_source.h"
#include "gui/dialogs/file_choosers.h"
#include "gui/dialogs/message_dialogs.h"
#include "gui/localization/add_language_dialog.h"
#include "gui/localization/language_list.h"
#include "gui/qt_text.h"
#include "platform/string_list.h"

namespace dv {

namespace {

// Data role on column 0 that marks the built-in row. AddRow writes it; RowFocusChanged, EditClick
// and DeleteClick read it, so that this row can be neither edited nor deleted.
constexpr int kBuiltInRole = Qt::UserRole;


// A language file that cannot be used is reported in the program's error box.
void ShowLanguageError(QWidget*, const std::string& message) {
  ErrorMessage(ToQ(message));
}

}  // namespace

// The page keeps references only: the settings and the source belong to others. When no source is
// given, the one the settings use is taken. The methods below still test source_ for null, and
// then the page shows its rows without activating anything.
TLocalizationPage::TLocalizationPage(TAppLocalization& localization, QWidget* parent,
                                     TZanvoCustomLanguageSource* source)
    : QWidget(parent),
      localization_(localization),
      source_(source ? source : localization.LanguageSource()) {
  setObjectName("tsLocalization");
  setWindowTitle(PageCaption());

  laLangDefault = new QLabel("Default directory", this);
  laLangDefault->setObjectName("laLangDefault");
  edLangDefDir = new QLineEdit(this);
  edLangDefDir->setObjectName("edLangDefDir");
  buLangDefDir = new QToolButton(this);
  buLangDefDir->setObjectName("buLangDefDir");
  buLangDefDir->setText("...");
  laLangDefault->setBuddy(edLangDefDir);
  laActiveLanguage = new QLabel("Choose program language", this);
  laActiveLanguage->setObjectName("laActiveLanguage");
  cbActiveLanguage = new QComboBox(this);
  cbActiveLanguage->setObjectName("cbActiveLanguage");
  cbActiveLanguage->setEditable(false);
  laActiveLanguage->setBuddy(cbActiveLanguage);

  paLanguages = new QFrame(this);
  paLanguages->setObjectName("paLanguages");
  paLanguages->setFrameShape(QFrame::StyledPanel);
  paAvailLangs = new QLabel(" Available Languages", paLanguages);
  paAvailLangs->setObjectName("paAvailLangs");
  // A label does not fill its own background, so without this the Mid role set next would not show
  // behind the caption.
  paAvailLangs->setAutoFillBackground(true);
  paAvailLangs->setBackgroundRole(QPalette::Mid);
  paAvailLangs->setForegroundRole(QPalette::BrightText);
  paAvailLangs->setMargin(3);
  tlAvailLangs = new QTreeWidget(paLanguages);
  tlAvailLangs->setObjectName("tlAvailLangs");
  tlAvailLangs->setRootIsDecorated(false);
  // No cell can be typed into. Changes to a row go through EditClick, which also updates the combo
  // box and the source.
  tlAvailLangs->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tlAvailLangs->setSelectionMode(QAbstractItemView::SingleSelection);
  tlAvailLangs->setColumnCount(2);
  tlAvailLangs->setHeaderLabels({"Language Name", "Language File"});
  tlAvailLangs->setProperty("dvColumnNames", QStringList{"tlAvailLangsName", "tlAvailLangsFile"});
  tlAvailLangs->header()->setStretchLastSection(true);
  tlAvailLangs->setColumnWidth(0, 150);
  buAdd = new QPushButton("&Add", paLanguages);
  buAdd->setObjectName("buAdd");
  buDelete = new QPushButton("&Delete", paLanguages);
  buDelete->setObjectName("buDelete");
  // No row is current yet, so Delete and Edit start disabled; RowFocusChanged enables them.
  buDelete->setEnabled(false);
  buEdit = new QPushButton("&Edit", paLanguages);
  buEdit->setObjectName("buEdit");
  buEdit->setEnabled(false);
  buAddDefaults = new QPushButton("Add De&faults", paLanguages);
  buAddDefaults->setObjectName("buAddDefaults");

  auto* panel = new QVBoxLayout(paLanguages);
  panel->setContentsMargins(0, 0, 0, 0);
  panel->setSpacing(0);
  panel->addWidget(paAvailLangs);
  auto* list_row = new QHBoxLayout;
  list_row->setContentsMargins(6, 6, 6, 6);
  list_row->addWidget(tlAvailLangs, 1);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(buAdd);
  buttons->addWidget(buDelete);
  buttons->addWidget(buEdit);
  buttons->addStretch();
  buttons->addWidget(buAddDefaults);
  list_row->addLayout(buttons);
  panel->addLayout(list_row, 1);

  auto* grid = new QGridLayout(this);
  grid->addWidget(laLangDefault, 0, 0);
  auto* folder_row = new QHBoxLayout;
  folder_row->addWidget(edLangDefDir, 1);
  folder_row->addWidget(buLangDefDir);
  grid->addLayout(folder_row, 0, 1);
  grid->addWidget(laActiveLanguage, 1, 0);
  grid->addWidget(cbActiveLanguage, 1, 1);
  grid->addWidget(paLanguages, 2, 0, 1, 2);
  grid->setColumnStretch(1, 1);
  grid->setRowStretch(2, 1);

  // QComboBox emits activated only for a choice by the user, not for setCurrentIndex, so the
  // updates made in code never come back through ChooseLanguage.
  connect(cbActiveLanguage, &QComboBox::activated, this,
          [this](int index) { ChooseLanguage(index); });
  connect(tlAvailLangs, &QTreeWidget::currentItemChanged, this, [this] { RowFocusChanged(); });
  // A double click goes through the Edit button, so its enabled state also guards the built-in row
  // here.
  connect(tlAvailLangs, &QTreeWidget::itemDoubleClicked, this, [this] {
    if (buEdit->isEnabled()) buEdit->click();
  });
  connect(buAdd, &QPushButton::clicked, this, [this] { AddClick(); });
  connect(buEdit, &QPushButton::clicked, this, [this] { EditClick(); });
  connect(buDelete, &QPushButton::clicked, this, [this] { DeleteClick(); });
  connect(buAddDefaults, &QPushButton::clicked, this, [this] { AddDefaultsClick(); });
  connect(buLangDefDir, &QToolButton::clicked, this, [this] { BrowseFolder(); });
}

QString TLocalizationPage::PageCaption() {
  std::string caption;
  GetLangString("sLocalizationPage", "Localization", caption);
  return ToQ(caption);
}

void TLocalizationPage::SetLanguageFolder(const QString& folder) {
  edLangDefDir->setText(folder);
}

QString TLocalizationPage::LanguageFolder() const {
  return edLangDefDir->text();
}

void TLocalizationPage::LoadFromOptions() {
  SetLanguageFolder(ToQ(localization_.DefaultDir()));
  FillLanguages();
}

// The order matters: the rows are rebuilt while the source still holds its old list, so
// ActiveRowByLine can look up the active line among the new rows. With Original, German, French in
// the source, French active (2) and only French stored, French becomes row 1, and SyncSource then
// activates 1.
void TLocalizationPage::FillLanguages() {
  FillRows(localization_.Languages());
  SyncSource(ActiveRowByLine());
}

void TLocalizationPage::FillRows(const TAppLanguages& languages) {
  const std::string original = source_ ? source_->OriginalName() : std::string("Original");
  tlAvailLangs->setUpdatesEnabled(false);
  // Clearing and refilling would emit index changes for half-built contents. The earlier blocked
  // state is put back afterwards, not simply switched off, so nested blocking as in AddRow works.
  const bool blocked = cbActiveLanguage->blockSignals(true);
  tlAvailLangs->clear();
  cbActiveLanguage->clear();
  AddRow(original, kBuiltInLanguageFile, true);
  // StoreToOptions saves the built-in row with the others, so a stored list usually contains it.
  // Entries with the original's name are left out here, or row 0 would appear a second time after
  // each load.
  for (int i = 0; i < languages.Count(); ++i)
    if (languages.Items(i).Name != original)
      AddRow(languages.Items(i).Name, languages.Items(i).FileName, false);
  cbActiveLanguage->blockSignals(blocked);
  tlAvailLangs->setUpdatesEnabled(true);
  // Edit and Delete are set anew for the rebuilt rows, without relying on a signal from the tree.
  RowFocusChanged();
}

// Appends to the tree and the combo box together, which keeps row i and item i the same language.
// The tree owns the new item. Signals are blocked because the first item added to an empty combo
// box becomes its current one.
void TLocalizationPage::AddRow(const std::string& name, const std::string& file, bool built_in) {
  auto* item = new QTreeWidgetItem(tlAvailLangs, {ToQ(name), ToQ(file)});
  item->setData(0, kBuiltInRole, built_in);
  const bool blocked = cbActiveLanguage->blockSignals(true);
  cbActiveLanguage->addItem(ToQ(name));
  cbActiveLanguage->blockSignals(blocked);
}

// The source's index equals a row number only while its list matches the rows. After FillRows and
// before SyncSource, use ActiveRowByLine instead.
int TLocalizationPage::SourceActiveRow() const {
  return source_ ? source_->ActiveLanguage() : -1;
}

int TLocalizationPage::ActiveRowByLine() const {
  const int active = SourceActiveRow();
  // Without a source the index is -1, so this return also protects the uses of source_ below.
  if (active < 0 || active >= source_->Languages().Count()) return -1;
  const std::string line = source_->Languages()[active];
  // Row 0 is left out, since the built-in texts are reported as -1. Name and file must both match:
  // a language whose file has moved is not found, and the caller falls back to the built-in texts.
  // Of two equal rows the first counts.
  for (int row = 1; row < tlAvailLangs->topLevelItemCount(); ++row) {
    const QTreeWidgetItem* item = tlAvailLangs->topLevelItem(row);
    if ((item->text(0) + "=" + item->text(1)).toStdString() == line) return row;
  }
  return -1;
}

void TLocalizationPage::SyncSource(int active_row) {
  if (active_row <= 0) active_row = -1;  // the built-in row means the built-in texts
  if (source_) {
    TStringList lines;
    for (int row = 0; row < tlAvailLangs->topLevelItemCount(); ++row) {
      const QTreeWidgetItem* item = tlAvailLangs->topLevelItem(row);
      lines.Add((item->text(0) + "=" + item->text(1)).toStdString());
    }
    const bool same_list = source_->Languages().Equals(lines);
    // Nothing is set when both the list and the active index already agree, so the language is not
    // activated again without need. A changed list always activates again, even under the same
    // index.
    if (!same_list || source_->ActiveLanguage() != active_row) {
      // A changed line under the active index is a different file: back to the built-in
      // texts first, then the wanted language opens its (new) file.
      if (!same_list) source_->SetLanguages(lines);
      try {
        source_->SetActiveLanguage(active_row);
      } catch (const Exception& error) {
        // The failure is only reported: the rows and the source's new list stay, and the combo box
        // below shows whatever language the source then has.
        ShowLanguageError(this, error.what());
      }
    }
  }
  const bool blocked = cbActiveLanguage->blockSignals(true);
  // The source is asked again, because activation may have failed. Its -1 becomes item 0; an index
  // past the end, such as 3 with three items, selects nothing.
  const int shown = std::max(SourceActiveRow(), 0);
  cbActiveLanguage->setCurrentIndex(shown < cbActiveLanguage->count() ? shown : -1);
  cbActiveLanguage->blockSignals(blocked);
}

void TLocalizationPage::ChooseLanguage(int index) {
  if (!source_ || index < 0) return;
  // An index without a line in the source activates nothing, but the localizers are still notified
  // and the combo box is still set back to the source's language.
  if (source_->Languages().Count() > index) {
    try {
      source_->SetActiveLanguage(index == 0 ? -1 : index);
    } catch (const Exception& error) {
      ShowLanguageError(this, error.what());
    }
  }
  // Runs after a failed activation too, so the forms follow the language the source really has.
  source_->NotifyLocalizers();
  // A language that could not be opened leaves the built-in texts, and the box says so.
  const bool blocked = cbActiveLanguage->blockSignals(true);
  cbActiveLanguage->setCurrentIndex(std::max(SourceActiveRow(), 0));
  cbActiveLanguage->blockSignals(blocked);
  emit LanguageSwitched();
}

void TLocalizationPage::RowFocusChanged() {
  const QTreeWidgetItem* item = tlAvailLangs->currentItem();
  // With no current row both buttons are disabled.
  const bool editable = item && !item->data(0, kBuiltInRole).toBool();
  buEdit->setEnabled(editable);
  buDelete->setEnabled(editable);
}

void TLocalizationPage::AddClick() {
  TAppLanguage language;
  if (!AddLanguageDialog(language, LanguageFolder().toStdString(), this)) return;
  // The new row goes to the end, so no existing index shifts and the source's active index can be
  // passed on unchanged.
  AddRow(language.Name, language.FileName, false);
  SyncSource(SourceActiveRow());
}

void TLocalizationPage::EditClick() {
  QTreeWidgetItem* item = tlAvailLangs->currentItem();
  if (!item || item->data(0, kBuiltInRole).toBool()) return;
  // The dialog works on a copy; when it returns false, row, combo box and source stay untouched.
  TAppLanguage language{item->text(0).toStdString(), item->text(1).toStdString()};
  if (!EditLanguageDialog(language, LanguageFolder().toStdString(), this)) return;
  const int row = tlAvailLangs->indexOfTopLevelItem(item);
  item->setText(0, ToQ(language.Name));
  item->setText(1, ToQ(language.FileName));
  cbActiveLanguage->setItemText(row, ToQ(language.Name));
  // The row keeps its place, so an edited active language stays active with its new file.
  SyncSource(SourceActiveRow());
  emit LanguageSwitched();
}

void TLocalizationPage::DeleteClick() {
  QTreeWidgetItem* item = tlAvailLangs->currentItem();
  if (!item || item->data(0, kBuiltInRole).toBool()) return;
  const int row = tlAvailLangs->indexOfTopLevelItem(item);
  // Read before the row goes, while source and rows still agree. With row 3 active, deleting row 1
  // gives 2, deleting row 3 gives -1, and deleting row 4 leaves 3.
  int active = SourceActiveRow();
  // The box shows the built-in texts once the active language's row is gone.
  if (row == active)
    active = -1;
  else if (row < active)
    --active;
  // Removing an item can change the combo box's current index; SyncSource sets the right one
  // afterwards.
  const bool blocked = cbActiveLanguage->blockSignals(true);
  cbActiveLanguage->removeItem(row);
  cbActiveLanguage->blockSignals(blocked);
  // Deleting the item also takes it out of the tree, so its row number had to be fetched before.
  delete item;
  SyncSource(active);
  QTreeWidgetItem* focused = tlAvailLangs->currentItem();
  // The tree may have moved the focus to another row. Row 0 is the built-in one, for which both
  // buttons stay disabled.
  buDelete->setEnabled(focused && tlAvailLangs->indexOfTopLevelItem(focused) != 0);
  buEdit->setEnabled(buDelete->isEnabled());
  if (source_) source_->NotifyLocalizers();
  emit LanguageSwitched();
}

void TLocalizationPage::AddDefaultsClick() {
  // A folder that is not there yet is made (private, as every folder the program makes), so
  // that language files can be put into it; one that cannot be made is told with the reason.
  const QString folder = LanguageFolder().trimmed();
  bool made = false;
  // An empty folder is not created. ScanLanguages then has no folder to read, and only the
  // built-in row remains in the list.
  if (!folder.isEmpty() && !QFileInfo(folder).isDir()) {
    std::error_code error;
    std::filesystem::create_directories(folder.toStdString(), error);
    if (!error) {
      // Reached only for a folder that was missing; one that already exists keeps its permissions.
      std::filesystem::permissions(folder.toStdString(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::replace, error);
      made = true;
    } else {
      ErrorMessage(ToQ(
          FormatLangString("sLangFolderNotMade",
                           "The languages folder \"%s\" does not exist and cannot be created: %s",
                           {folder.toStdString(), error.message()})));
      // Leaves before the scan, so the present rows and the active language stay as they are.
      return;
    }
  }
  // The scan works on a copy: the stored list changes only through StoreToOptions.
  TAppLocalization scanned(source_, localization_.ProgramFolderOfFiles());
  // The copy was given the same program folder, so ScanLanguages can tell whether this is the
  // default folder, in which case it also reads the user's and the program's folders.
  scanned.SetDefaultDir(folder.toStdString());
  scanned.ScanLanguages(true);
  // The scan's result replaces all rows: a language added by hand from a folder not scanned drops
  // out. If it was the active one, its line is not found and the built-in texts return.
  FillRows(scanned.Languages());
  SyncSource(ActiveRowByLine());
  emit LanguageSwitched();
  if (made)
    InfoMessage(ToQ(FormatLangString(
        "sLangFolderMade",
        "The languages folder \"%s\" did not exist and has been created. Put language files "
        "(*.lng) into it and press Add Defaults again.",
        {folder.toStdString()})));
}

void TLocalizationPage::StoreToOptions() {
  localization_.SetDefaultDir(LanguageFolder().toStdString());
  TAppLanguages& languages = localization_.Languages();
  languages.Clear();
  for (int row = 0; row < tlAvailLangs->topLevelItemCount(); ++row) {
    const QTreeWidgetItem* item = tlAvailLangs->topLevelItem(row);
    languages.Add({item->text(0).toStdString(), item->text(1).toStdString()});
  }
  localization_.SetActiveLanguage(SourceActiveRow());
}

void TLocalizationPage::BrowseFolder() {
  TFolderRequest request;
  request.parent = this;
  request.title = laLangDefault->text();
  request.directory = LanguageFolder();
  const std::optional<QString> folder = FileChooser().ChooseFolder(request);
  // Only the folder edit changes. The list is not scanned until Add Defaults is pressed, and
  // without a chosen folder the edit keeps its text.
  if (folder && !folder->isEmpty()) SetLanguageFolder(*folder);
}

}  // namespace dv
