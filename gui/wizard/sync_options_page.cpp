// Page 4 of the wizard window: the synchronization options and the creation of the script.
#include "gui/wizard/sync_options_page.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <climits>
#include <optional>
#include <string>

#include "baseapp/lang_strings.h"
#include "compare/engine/data_compare.h"
#include "gui/lang_text.h"
#include "gui/preferences/wizard_options.h"
#include "gui/wizard/sync_progress.h"
#include "gui/wizard/wizard_host.h"
#include "platform/exceptions.h"

namespace dv {

namespace {

template <class Control>
Control* NamedOption(Control* control, const char* name) {
  control->setObjectName(QString::fromLatin1(name));
  return control;
}

}  // namespace

TSyncOptionsPage::TSyncOptionsPage(IWizardHost& host, QWidget* parent)
    : QWidget(parent), host_(host) {
  setObjectName(QStringLiteral("tsPrepareSinh"));

  gbTableOptions = NamedOption(
      new QGroupBox(QStringLiteral(" Table synchronization options "), this), "gbTableOptions");
  cbSyncST = NamedOption(
      new QRadioButton(QStringLiteral("Synchronize from source to &target"), gbTableOptions),
      "cbSyncST");
  cbSyncTS = NamedOption(
      new QRadioButton(QStringLiteral("Synchronize from target to s&ource table"), gbTableOptions),
      "cbSyncTS");
  cbSyncST->setChecked(true);
  // The captions name both sides once connected: the window grows to show them whole.
  cbSyncInNewTable =
      NamedOption(new QCheckBox(QStringLiteral("&Synchronize in new table"), gbTableOptions),
                  "cbSyncInNewTable");
  laPostfix = NamedOption(new QLabel(QStringLiteral("&Postfix of new table name"), gbTableOptions),
                          "laPostfix");
  edTablePostFix = NamedOption(new QLineEdit(gbTableOptions), "edTablePostFix");
  edTablePostFix->setText(QStringLiteral("_sync"));
  laPostfix->setBuddy(edTablePostFix);

  auto* table_layout = new QGridLayout(gbTableOptions);
  table_layout->addWidget(cbSyncST, 0, 0, 1, 3);
  table_layout->addWidget(cbSyncTS, 1, 0, 1, 3);
  table_layout->addWidget(cbSyncInNewTable, 2, 0, 1, 3);
  table_layout->addWidget(laPostfix, 3, 0);
  table_layout->addWidget(edTablePostFix, 3, 1);
  table_layout->setColumnStretch(2, 1);
  table_layout->setColumnMinimumWidth(1, 160);

  gbSyncPref = NamedOption(new QGroupBox(QStringLiteral(" Synchronization preferences "), this),
                           "gbSyncPref");
  cbDelAddRecs = NamedOption(new QCheckBox(gbSyncPref), "cbDelAddRecs");
  cbInsMissRecs = NamedOption(new QCheckBox(gbSyncPref), "cbInsMissRecs");
  cbDifferent = NamedOption(new QCheckBox(QStringLiteral("&Update different records"), gbSyncPref),
                            "cbDifferent");
  cbDisableTriggers = NamedOption(new QCheckBox(QStringLiteral("Disable tri&ggers"), gbSyncPref),
                                  "cbDisableTriggers");
  cbCreateComputed = NamedOption(
      new QCheckBox(QStringLiteral("Add compute&d and read only fields to the new table"),
                    gbSyncPref),
      "cbCreateComputed");
  cbUseOnlyCompareKey = NamedOption(
      new QCheckBox(
          QStringLiteral("Use only compare &key for where clause (Note: Use this option only if "
                         "the key is unique)"),
          gbSyncPref),
      "cbUseOnlyCompareKey");
  laCommit = NamedOption(new QLabel(QStringLiteral("Co&mmit after"), gbSyncPref), "laCommit");
  seCommitAfter = NamedOption(new QSpinBox(gbSyncPref), "seCommitAfter");
  // The engine refuses a count below 1 with its own message.
  seCommitAfter->setRange(0, INT_MAX);
  seCommitAfter->setValue(TWizardOptions::kDefaultCommitAlter);
  laCommit->setBuddy(seCommitAfter);
  laRecs = NamedOption(new QLabel(QStringLiteral("records"), gbSyncPref), "laRecs");
  cbDropIndexes = NamedOption(new QCheckBox(QStringLiteral("Drop and cr&eate indexes"), gbSyncPref),
                              "cbDropIndexes");
  cbLoadScript = NamedOption(
      new QCheckBox(QStringLiteral("&View synchronization script"), gbSyncPref), "cbLoadScript");
  for (QCheckBox* box : {cbDelAddRecs, cbInsMissRecs, cbDifferent, cbCreateComputed, cbDropIndexes})
    box->setChecked(true);
  // Options of other database families: the MySQL window keeps them hidden.
  cbDisableTriggers->hide();
  cbCreateComputed->hide();

  auto* commit_row = new QHBoxLayout;
  commit_row->addWidget(laCommit);
  commit_row->addWidget(seCommitAfter);
  commit_row->addWidget(laRecs);
  commit_row->addStretch(1);
  seCommitAfter->setMinimumWidth(90);
  auto* pref_layout = new QVBoxLayout(gbSyncPref);
  for (QWidget* widget :
       std::initializer_list<QWidget*>{cbDelAddRecs, cbInsMissRecs, cbDifferent, cbDisableTriggers,
                                       cbCreateComputed, cbUseOnlyCompareKey})
    pref_layout->addWidget(widget);
  pref_layout->addLayout(commit_row);
  pref_layout->addWidget(cbDropIndexes);
  pref_layout->addWidget(cbLoadScript);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(gbTableOptions);
  layout->addWidget(gbSyncPref);
  layout->addStretch(1);

  UpdateDirectionOptions();

  connect(cbSyncST, &QRadioButton::toggled, this, [this] {
    UpdateDirectionOptions();
    OptionChanged();
  });
  connect(cbSyncInNewTable, &QCheckBox::toggled, this, [this] {
    UpdateNewTableOptions();
    OptionChanged();
  });
  connect(edTablePostFix, &QLineEdit::textChanged, this, &TSyncOptionsPage::OptionChanged);
  connect(seCommitAfter, &QSpinBox::valueChanged, this, &TSyncOptionsPage::OptionChanged);
  for (QCheckBox* box : {cbDelAddRecs, cbInsMissRecs, cbDifferent, cbUseOnlyCompareKey,
                         cbDisableTriggers, cbCreateComputed, cbDropIndexes, cbLoadScript})
    connect(box, &QCheckBox::toggled, this, &TSyncOptionsPage::OptionChanged);
}

void TSyncOptionsPage::OptionChanged() {
  host_.SetScriptChanged(true);
  emit ScriptOutdated();
}

void TSyncOptionsPage::UpdateDirectionCaptions(const QString& source_side,
                                               const QString& target_side) {
  const std::string source = source_side.toStdString();
  const std::string target = target_side.toStdString();
  cbSyncST->setText(QString::fromStdString(FormatLangString(
      "sSourceToTarget", "Synchronize from source to &target (%s -> %s)", {source, target})));
  cbSyncTS->setText(QString::fromStdString(FormatLangString(
      "sTargetToSource", "Synchronize from target to s&ource table (%s -> %s)", {target, source})));
}

void TSyncOptionsPage::UpdateDirectionOptions() {
  // cbDelAddRecs always governs the rows only the source has, cbInsMissRecs those only the
  // target has; the verb follows the direction.
  if (cbSyncTS->isChecked()) {
    cbDelAddRecs->setText(LangText("sDelAddRecsTS", "&Delete additional records"));
    cbInsMissRecs->setText(LangText("sInsMissRecsTS", "&Insert missing records"));
  } else {
    cbDelAddRecs->setText(LangText("sDelAddRecsST", "&Insert additional records"));
    cbInsMissRecs->setText(LangText("sInsMissRecsST", "&Delete missing records"));
  }
  UpdateNewTableOptions();
}

void TSyncOptionsPage::UpdateNewTableOptions() {
  const bool new_table = cbSyncInNewTable->isChecked();
  laPostfix->setEnabled(new_table);
  edTablePostFix->setEnabled(new_table);
  cbCreateComputed->setEnabled(new_table);
  cbUseOnlyCompareKey->setEnabled(!new_table);
  cbDisableTriggers->setEnabled(!new_table);
  cbDropIndexes->setEnabled(!new_table);
}

void TSyncOptionsPage::Shown() {
  UpdateDirectionOptions();
}

void TSyncOptionsPage::Leave(TPageMove move) {
  if (move != TPageMove::kNext) return;
  if (OnCompareForTheDirection) OnCompareForTheDirection();
  const bool create = host_.ScriptChanged();
  // The script is made and then loaded into the editor under one progress dialog, which goes
  // when the script is in the editor: the work is not over before.
  std::optional<TScriptProgress> progress;
  if (create || cbLoadScript->isChecked()) progress.emplace(host_);
  if (create) WriteSyncScript();
  if (OnScriptReady) OnScriptReady();
}

void TSyncOptionsPage::CreateSyncScript() {
  const TScriptProgress progress(host_);
  WriteSyncScript();
}

void TSyncOptionsPage::WriteSyncScript() {
  TDataCompare& engine = host_.DataCompare();
  host_.Options().AssignToDataCompare(engine);
  engine.SyncOptions().SetCreateScript(true);
  engine.CreateScript();
  host_.SetScriptChanged(false);
}

void TSyncOptionsPage::AttachEngineEvents() {
  TDataCompare& engine = host_.DataCompare();
  engine.OnBeforeScriptCreate = [this](TObject* sender, TCompareTable* table) {
    DoBeforeScriptCreate(sender, table);
  };
  engine.OnScriptCreating = [this](TObject* sender, std::int64_t rec_no, std::int64_t record_count,
                                   TCompareTable* table, bool& abort) {
    DoScriptCreating(sender, rec_no, record_count, table, abort);
  };
}

void TSyncOptionsPage::DoBeforeScriptCreate(TObject*, TCompareTable* table) {
  TfmMultiThreadDialog* dialog = host_.ProgressDialog();
  shown_table_ = table;
  if (!table) return;
  // The bar starts again for this pair, and the text names it at once: its first rows are read
  // before its first result is reported, and the last pair's full bar does not stand for it.
  ProgressSetMax(dialog, table->Results().Count());
  ProgressSetPosition(dialog, 0);
  progress_clock_.start();
  // Repaints the text and serves the window's events.
  ProgressSetAction(dialog, QString::fromStdString(FormatLangString(
                                "sScriptCreating", "Creating script for table %s ...",
                                {table->GetSourceName()})));
}

void TSyncOptionsPage::DoScriptCreating(TObject*, std::int64_t rec_no, std::int64_t record_count,
                                        TCompareTable* table, bool& abort) {
  TfmMultiThreadDialog* dialog = host_.ProgressDialog();
  abort = ProgressCancelled(dialog);
  if (abort) {
    TellScriptCreationAborted(host_);
    return;
  }
  // Called for every result: the dialog and the window are brought up to date at most every
  // kScriptProgressInterval (and at once for a new table and for the pair's last result, so
  // that the bar reaches its end exactly when the pair is done), so that the creation, not
  // painting the same text again, takes the time; Cancel is still seen within that interval.
  if (table == shown_table_ && rec_no < record_count && progress_clock_.isValid() &&
      progress_clock_.elapsed() < kScriptProgressInterval)
    return;
  progress_clock_.start();
  ProgressSetPosition(dialog, rec_no);
  if (table != shown_table_) {
    shown_table_ = table;
    // Repaints the text and serves the window's events.
    ProgressSetAction(dialog, QString::fromStdString(FormatLangString(
                                  "sScriptCreating", "Creating script for table %s ...",
                                  {table ? table->GetSourceName() : std::string()})));
  } else {
    QCoreApplication::processEvents();
  }
}

}  // namespace dv
