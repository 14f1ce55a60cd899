// The preferences dialog and its descendant with the data-font page.
#include "gui/preferences/preferences_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include "baseapp/lang_strings.h"
#include "gui/dialogs/help_topics.h"
#include "gui/localization/form_localizer.h"
#include "gui/localization/localization_page.h"
#include "gui/preferences/wizard_options.h"
#include "gui/schemes/scheme_pages.h"
#include "platform/string_list.h"

namespace dv {

namespace {

// These are starting dimensions. FormCreate enlarges width and height independently when the
// layout needs more: a layout minimum of 620 x 380 would give a dialog of 620 x 396.
constexpr int kClientWidth = 588;
constexpr int kClientHeight = 396;
constexpr int kCategoryTreeWidth = 160;
constexpr int kFirstHelpTopic = 2300;
// Topic numbers follow the position of a root category in the tree, so inserting or moving a root
// renumbers the topics of the roots behind it.
constexpr int kHelpTopicStep = 10;

// The page a category node leads to.
constexpr int kPageRole = Qt::UserRole + 1;

// The box becomes a child of page, which deletes it; the layout merely positions it.
QCheckBox* AddCheckBox(QWidget* page, QVBoxLayout* layout, const char* name,
                       const QString& caption) {
  auto* box = new QCheckBox(caption, page);
  box->setObjectName(QString::fromLatin1(name));
  layout->addWidget(box);
  return box;
}

// The page starts without a parent and gets its owner in AddPage. Its object name is the key by
// which Page and SelectCategory find it, so renaming a page means changing the names looked up in
// FormCreate as well.
QWidget* NewPage(const char* name) {
  auto* page = new QWidget;
  page->setObjectName(QString::fromLatin1(name));
  return page;
}

}  // namespace

// ---- TfmPreferences ---------------------------------------------------------------------------

TfmPreferences::TfmPreferences(TWizardOptions& options, QWidget* parent)
    : QDialog(parent), options_(options) {
  setObjectName(QStringLiteral("fmPreferences"));
  setWindowTitle(QStringLiteral("Preferences"));
  setFixedSize(kClientWidth, kClientHeight);

  tlCategories_ = new QTreeWidget(this);
  tlCategories_->setObjectName(QStringLiteral("tlCategories"));
  tlCategories_->setHeaderHidden(true);
  // HelpTopic counts root positions, so the tree has to keep its insertion order. Sorting by text
  // would make the topic numbers depend on the language of the captions.
  tlCategories_->setSortingEnabled(false);
  tlCategories_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tlCategories_->setColumnCount(1);
  tlCategories_->setFixedWidth(kCategoryTreeWidth);
  tlCategories_->setRootIsDecorated(true);

  laSelectedCaption_ = new QLabel(this);
  laSelectedCaption_->setObjectName(QStringLiteral("laSelectedCaption"));
  laSelectedCaption_->setAlignment(Qt::AlignCenter);
  // A label does not fill its background by default; without this the white text set below would
  // lack its dark bar.
  laSelectedCaption_->setAutoFillBackground(true);
  {
    QFont font = laSelectedCaption_->font();
    font.setBold(true);
    laSelectedCaption_->setFont(font);
    QPalette palette = laSelectedCaption_->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Dark));
    palette.setColor(QPalette::WindowText, Qt::white);
    laSelectedCaption_->setPalette(palette);
    laSelectedCaption_->setMinimumHeight(22);
  }

  pcOptions_ = new QTabWidget(this);
  pcOptions_->setObjectName(QStringLiteral("pcOptions"));
  // Hidden tabs still matter: their texts are the source from which AddCategory and
  // RefreshCategoryTexts copy the captions of the tree.
  pcOptions_->tabBar()->hide();
  pcOptions_->setDocumentMode(true);

  auto* paButtons = new QWidget(this);
  paButtons->setObjectName(QStringLiteral("paButtons"));
  bOK_ = new QPushButton(QStringLiteral("OK"), paButtons);
  bOK_->setObjectName(QStringLiteral("bOK"));
  bOK_->setDefault(true);
  bCancel_ = new QPushButton(QStringLiteral("Cancel"), paButtons);
  bCancel_->setObjectName(QStringLiteral("bCancel"));
  bHelp_ = new QPushButton(QStringLiteral("Help"), paButtons);
  bHelp_->setObjectName(QStringLiteral("bHelp"));
  auto* button_row = new QHBoxLayout(paButtons);
  button_row->setContentsMargins(0, 0, 0, 0);
  button_row->addStretch();
  button_row->addWidget(bOK_);
  button_row->addWidget(bCancel_);
  button_row->addWidget(bHelp_);
  // QDialog::accept is virtual, so this connection reaches the override in this class and with it
  // the scheme pages' close check.
  connect(bOK_, &QPushButton::clicked, this, &QDialog::accept);
  connect(bCancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(bHelp_, &QPushButton::clicked, this, &TfmPreferences::ShowHelp);

  auto* right = new QVBoxLayout;
  right->setSpacing(0);
  right->addWidget(laSelectedCaption_);
  right->addWidget(pcOptions_, 1);
  auto* body = new QHBoxLayout;
  body->addWidget(tlCategories_);
  body->addLayout(right, 1);
  auto* form = new QVBoxLayout(this);
  form->setContentsMargins(6, 6, 6, 6);
  form->addLayout(body, 1);
  form->addWidget(paButtons);

  auto* help_key = new QShortcut(QKeySequence(Qt::Key_F1), this);
  help_key->setContext(Qt::WindowShortcut);
  connect(help_key, &QShortcut::activated, this, &TfmPreferences::ShowHelp);

  // Pages go into pcOptions_, which therefore has to exist by now. The category tree is left to
  // FormCreate, because a virtual call to AddCategories from this constructor would not reach a
  // descendant's override.
  BuildGeneralPage();
  BuildHostedPages();

  // The slot takes no arguments and asks the tree for its current item, so FormCreate can also
  // call it directly.
  connect(tlCategories_, &QTreeWidget::currentItemChanged, this,
          &TfmPreferences::FocusedCategoryChanged);
}

TfmPreferences::~TfmPreferences() = default;

// The boxes are created unchecked here and get their real state in LoadFromOptions, so that method
// has to run before the dialog is shown or stored.
void TfmPreferences::BuildGeneralPage() {
  QWidget* page = NewPage("tsGeneralPrefs");
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(12, 12, 12, 12);
  cbConfirmRecompare_ =
      AddCheckBox(page, layout, "cbConfirmRecompare", QStringLiteral("&Confirm re-compare"));
  chStorePassword_ =
      AddCheckBox(page, layout, "chStorePassword", QStringLiteral("Remember &password"));
  cbCrypt_ = AddCheckBox(page, layout, "cbCrypt", QStringLiteral("Enc&rypt password in registry"));
  chConfirmQuit_ = AddCheckBox(page, layout, "chConfirmQuit", QStringLiteral("Confirm &exit"));
  cbSaveOptions_ =
      AddCheckBox(page, layout, "cbSaveOptions", QStringLiteral("Save current options &on exit"));
  cbShowHint_ =
      AddCheckBox(page, layout, "cbShowHint", QStringLiteral("Show table definition hints"));
  cbViewCompleteMessage_ =
      AddCheckBox(page, layout, "cbViewCompleteMessage", QStringLiteral("Show complete message"));
  layout->addStretch();
  // Encrypting is a choice only while passwords are remembered; the box keeps its state.
  connect(chStorePassword_, &QCheckBox::toggled, cbCrypt_, &QWidget::setEnabled);
  // The toggled signal comes only with a change of state, so the initial state is set by hand:
  // chStorePassword_ starts unchecked, hence cbCrypt_ starts disabled.
  cbCrypt_->setEnabled(chStorePassword_->isChecked());
  AddPage(page, QStringLiteral("General"));
}

void TfmPreferences::BuildHostedPages() {
  // The page is created without a parent; AddPage hands it to the page control. FormCreate later
  // looks it up as "tsLocalization", so the page has to carry that object name.
  localization_page_ = new TLocalizationPage(options_.Localization());
  AddPage(localization_page_, TLocalizationPage::PageCaption());
  // Tree nodes hold copies of the tab texts, so a language switch has to copy them again.
  connect(localization_page_, &TLocalizationPage::LanguageSwitched, this,
          &TfmPreferences::RefreshCategoryTexts);
  schemes_ = new TSchemePages(options_.Appearance(), this);
  // Scheme pages bring their caption as window title, which becomes the tab text and from there
  // the text of the category.
  for (QWidget* page : schemes_->Pages()) AddPage(page, page->windowTitle());
}

// The page control takes ownership of the page. Call this before AddCategory for the same page,
// since the category takes its text from the tab.
void TfmPreferences::AddPage(QWidget* page, const QString& caption) {
  pcOptions_->addTab(page, caption);
}

// Compares object names exactly, including case, and returns the first match in tab order.
// FormCreate passes the result straight on to AddCategory, which accepts nullptr.
QWidget* TfmPreferences::Page(const QString& name) const {
  for (int i = 0; i < pcOptions_->count(); ++i)
    if (pcOptions_->widget(i)->objectName() == name) return pcOptions_->widget(i);
  return nullptr;
}

QWidget* TfmPreferences::ActivePage() const {
  return pcOptions_->currentWidget();
}

// Appends a node below parent, or as a new root when parent is nullptr. A page that is not in the
// page control gives a node with empty text, and focusing such a node leaves the shown page as it
// is.
QTreeWidgetItem* TfmPreferences::AddCategory(QWidget* page, QTreeWidgetItem* parent) {
  const int index = pcOptions_->indexOf(page);
  // The constructor inserts the item into its parent or the tree, which then owns it.
  auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tlCategories_);
  item->setText(0, index >= 0 ? pcOptions_->tabText(index) : QString());
  // The page is stored as QObject* because the readers fetch exactly that type and cast it back
  // with qobject_cast. The variant holds a plain pointer, so a page must live as long as its node.
  item->setData(0, kPageRole, QVariant::fromValue(static_cast<QObject*>(page)));
  return item;
}

void TfmPreferences::FormCreate() {
  // A second run would append the same categories again and create another localizer.
  if (categories_built_) return;
  categories_built_ = true;
  // The order of these calls fixes the help topics: General is root 0 and Localization root 1.
  AddCategory(Page(QStringLiteral("tsGeneralPrefs")));
  AddCategory(Page(QStringLiteral("tsLocalization")));
  // Descendants insert their roots here, before Interface. In the base class Interface is root 2;
  // with the data-font category it becomes root 3.
  AddCategories();
  QTreeWidgetItem* interface = AddCategory(Page(QStringLiteral("tsInterface")));
  for (const char* child :
       {"tsTreeLists", "tsEditControls", "tsCheckBoxes", "tsButtons", "tsGroupBoxes"})
    AddCategory(Page(QString::fromLatin1(child)), interface);
  // Expanding has to wait until the child nodes exist.
  tlCategories_->expandAll();
  tlCategories_->setCurrentItem(tlCategories_->topLevelItem(0));
  // The direct call makes page and caption match the first category even if setCurrentItem reports
  // no change.
  FocusedCategoryChanged();

  // Both dialog classes share one section of the language files.
  localizer_ = new TZanvoFormLocalizer(this);
  // The handler replaces the section name whatever it was before, so a descendant needs no section
  // of its own.
  localizer_->OnBeforeLocalize = [](TZanvoFormLocalizer*, std::string& section) {
    section = "fmPreferences";
  };
  localizer_->SetPropNames({"Caption", "Text", "Items", "Texts", "Caption.Text"});
  // The virtual hook fills a plain vector, so base class and descendant can each append their
  // names before the list is converted for the localizer.
  std::vector<std::string> excluded;
  AddLocalizerExclusions(excluded);
  TStringList names;
  for (const std::string& name : excluded) names.Add(name);
  localizer_->SetExcluded(names);
  localizer_->SetSource(GetLangSource());
  // The nodes copied the tab texts before the localizer had its source, so they are read again
  // here. The size is computed afterwards, when the final texts are in place.
  RefreshCategoryTexts();
  // The design size, or what the widest and tallest page's texts need when that is more.
  setFixedSize(QSize(kClientWidth, kClientHeight).expandedTo(layout()->totalMinimumSize()));
}

// Appends to names without clearing it, so an override calls this version and adds its own. Among
// the names are controls filled by other code, such as laSelectedCaption and tlCategories, whose
// texts come from the tabs.
void TfmPreferences::AddLocalizerExclusions(std::vector<std::string>& names) const {
  for (const char* name : {"laSelectedCaption",
                           "paButtons",
                           "pcOptions",
                           "paButtonSample",
                           "paLanguages",
                           "tsPages",
                           "Images",
                           "NavBarImg",
                           "ZanvoFormLocalizer1",
                           "cbButtonKind",
                           "cbEditBorderStyle",
                           "cbEditButtonStyle",
                           "cbEditButtonTransparency",
                           "paEditSample",
                           "cbCheckBorderStyle",
                           "paCheckSample",
                           "mmSample",
                           "cbGroupBorderStyle",
                           "cbGroupLookAndFeel",
                           "paGroupSample",
                           "cbActiveLanguage",
                           "edLangDefDir",
                           "paButtons1",
                           "cbTabStyle",
                           "paPagesSample",
                           "pcSample",
                           "tsSample1",
                           "tsSample2",
                           "tsSample3",
                           "scSampleCheck",
                           "scSampleEdit",
                           "tlCategories",
                           "tlCategoriescxTreeListColumn1",
                           "tlSample1Column",
                           "tlSample2Column1",
                           "tlSample2Column2",
                           "chMultilinePages",
                           "chTabHotTrack",
                           "chTabNative",
                           "laTabStyle",
                           "cbTreeLookAndFeel",
                           "paTreeListSample",
                           "tlSample1",
                           "tlSample2"})
    names.emplace_back(name);
}

// Shows the page of the current node. With no current node, or a node without a page in the page
// control, it returns early, and the previous page and caption stay together.
void TfmPreferences::FocusedCategoryChanged() {
  QTreeWidgetItem* item = tlCategories_->currentItem();
  if (!item) return;
  // The cast gives nullptr for a node created without a page, which the next test catches.
  auto* page = qobject_cast<QWidget*>(item->data(0, kPageRole).value<QObject*>());
  if (!page || pcOptions_->indexOf(page) < 0) return;
  pcOptions_->setCurrentWidget(page);
  laSelectedCaption_->setText(item->text(0));
}

// Walks roots and children alike, so "tsButtons" finds the node below Interface. A page that
// exists but has no node gives false and leaves the focus unchanged.
bool TfmPreferences::SelectCategory(const QString& page_name) {
  for (QTreeWidgetItemIterator it(tlCategories_); *it; ++it) {
    auto* page = qobject_cast<QWidget*>((*it)->data(0, kPageRole).value<QObject*>());
    if (page && page->objectName() == page_name) {
      // The page itself is switched by FocusedCategoryChanged, which runs through the
      // currentItemChanged signal.
      tlCategories_->setCurrentItem(*it);
      return true;
    }
  }
  return false;
}

// Copies the tab texts into the nodes again; a node whose page is not in the page control keeps
// its text.
void TfmPreferences::RefreshCategoryTexts() {
  for (QTreeWidgetItemIterator it(tlCategories_); *it; ++it) {
    auto* page = qobject_cast<QWidget*>((*it)->data(0, kPageRole).value<QObject*>());
    const int index = page ? pcOptions_->indexOf(page) : -1;
    if (index >= 0) (*it)->setText(0, pcOptions_->tabText(index));
  }
  // A new node text is not a change of the current item, so FocusedCategoryChanged does not run
  // and the caption has to be updated here.
  if (QTreeWidgetItem* item = tlCategories_->currentItem())
    laSelectedCaption_->setText(item->text(0));
}

int TfmPreferences::HelpTopic() const {
  QTreeWidgetItem* item = tlCategories_->currentItem();
  // Without a focused node the result is 2310, the topic of the first root.
  if (!item) return kFirstHelpTopic + kHelpTopicStep;
  while (item->parent()) item = item->parent();
  // The loop above has climbed to the root, so all children share its topic. In
  // TfmUnicodePreferences "Buttons" leads to Interface at index 3, which gives 2300 + 10 x 4 =
  // 2340; in the base class Interface has index 2 and gives 2330.
  return kFirstHelpTopic + kHelpTopicStep * (tlCategories_->indexOfTopLevelItem(item) + 1);
}

void TfmPreferences::ShowHelp() {
  // The topic is computed once, so the signal and the help service get the same number even if a
  // listener moves the focus.
  const int topic = HelpTopic();
  emit HelpTopicRequested(topic);
  ShowHelpTopic(topic);
}

// Returning without calling the base keeps exec running. Nothing is stored here: the caller calls
// StoreToOptions after exec has returned Accepted. Cancel goes through reject, which this class
// does not override, so it skips this check.
void TfmPreferences::accept() {
  if (!schemes_->CloseQuery()) return;
  QDialog::accept();
}

// Fills the general and language pages; the scheme pages get their content in PrepareSchemes.
void TfmPreferences::LoadFromOptions() {
  chConfirmQuit_->setChecked(options_.ConfirmExit);
  chStorePassword_->setChecked(options_.StorePassword);
  cbSaveOptions_->setChecked(options_.GetSaveConfig());
  cbCrypt_->setChecked(options_.CryptPassword);
  // setChecked emits toggled only when the state changes, so the dependent box is set explicitly
  // as well.
  cbCrypt_->setEnabled(chStorePassword_->isChecked());
  cbConfirmRecompare_->setChecked(options_.ConfirmRecomparing);
  cbShowHint_->setChecked(options_.ShowDefinitionHint);
  cbViewCompleteMessage_->setChecked(options_.ViewCompleteMessage);
  localization_page_->LoadFromOptions();
}

// The order matters: the options are set first, since the password step reads StorePassword, and
// saving comes last, after the scheme and language pages have handed over their values.
void TfmPreferences::StoreToOptions() {
  options_.ConfirmExit = chConfirmQuit_->isChecked();
  options_.StorePassword = chStorePassword_->isChecked();
  options_.SetSaveConfig(cbSaveOptions_->isChecked());
  options_.ConfirmRecomparing = cbConfirmRecompare_->isChecked();
  // A disabled cbCrypt_ still reports its check mark, so the choice of encryption survives a
  // period in which passwords are not remembered.
  options_.CryptPassword = cbCrypt_->isChecked();
  options_.ShowDefinitionHint = cbShowHint_->isChecked();
  options_.ViewCompleteMessage = cbViewCompleteMessage_->isChecked();
  // A password remembered before must not outlive the choice not to remember it.
  if (!options_.StorePassword) TWizardOptions::ForgetStoredPasswords();
  // The style pages into the current scheme (and the program-wide style controllers), the
  // scheme onto every open form, ActiveScheme from the scheme list.
  schemes_->StoreToOptions();
  // The language page goes into the language list before both groups are saved, so that the
  // store holds the choices the user just confirmed.
  localization_page_->StoreToOptions();
  // One call saves both the schemes and the language list, so both pages must have stored their
  // values before it.
  options_.SaveAppearance();
}

// Has to run before exec, because the close check in accept relies on the scheme index remembered
// here.
void TfmPreferences::PrepareSchemes() {
  schemes_->Prepare();
  localization_page_->FillLanguages();
}

// ---- TfmUnicodePreferences --------------------------------------------------------------------

const std::vector<TfmUnicodePreferences::TCharsetIdent>& TfmUnicodePreferences::CharsetIdents() {
  // The table is built at the first call and then shared. Its order is the order of the entries in
  // cbCharset, and its names are compared with the text of that box, so both lookups and the box
  // stay in step through this one list.
  static const std::vector<TCharsetIdent> idents = {
      {"ANSI_CHARSET", 0},     {"DEFAULT_CHARSET", 1},      {"SYMBOL_CHARSET", 2},
      {"MAC_CHARSET", 77},     {"SHIFTJIS_CHARSET", 128},   {"HANGEUL_CHARSET", 129},
      {"JOHAB_CHARSET", 130},  {"GB2312_CHARSET", 134},     {"CHINESEBIG5_CHARSET", 136},
      {"GREEK_CHARSET", 161},  {"TURKISH_CHARSET", 162},    {"HEBREW_CHARSET", 177},
      {"ARABIC_CHARSET", 178}, {"BALTIC_CHARSET", 186},     {"RUSSIAN_CHARSET", 204},
      {"THAI_CHARSET", 222},   {"EASTEUROPE_CHARSET", 238}, {"OEM_CHARSET", 255}};
  return idents;
}

// Searches by number: 204 gives "RUSSIAN_CHARSET", while 200 is not in the table and gives an
// empty string, which LoadFromOptions replaces with "DEFAULT_CHARSET".
std::string TfmUnicodePreferences::CharsetToIdent(int value) {
  for (const TCharsetIdent& ident : CharsetIdents())
    if (ident.value == value) return ident.name;
  return {};
}

// The comparison is exact, so "russian_charset" is not found. On false, value keeps what the
// caller put in it.
bool TfmUnicodePreferences::IdentToCharset(const std::string& ident, int& value) {
  for (const TCharsetIdent& known : CharsetIdents())
    if (ident == known.name) {
      value = known.value;
      return true;
    }
  return false;
}

// The base constructor has already built the page control and its pages, so tsFonts becomes the
// last tab. Its place in the tree is independent of that and follows from AddCategories.
TfmUnicodePreferences::TfmUnicodePreferences(TWizardOptions& options, QWidget* parent)
    : TfmPreferences(options, parent) {
  tsFonts_ = NewPage("tsFonts");
  auto* laFontName = new QLabel(QStringLiteral("Font"), tsFonts_);
  laFontName->setObjectName(QStringLiteral("laFontName"));
  cbFontName_ = new QFontComboBox(tsFonts_);
  cbFontName_->setObjectName(QStringLiteral("cbFontName"));
  auto* laCharset = new QLabel(QStringLiteral("Charset"), tsFonts_);
  laCharset->setObjectName(QStringLiteral("laCharset"));
  cbCharset_ = new QComboBox(tsFonts_);
  cbCharset_->setObjectName(QStringLiteral("cbCharset"));
  for (const TCharsetIdent& ident : CharsetIdents())
    cbCharset_->addItem(QString::fromLatin1(ident.name));
  // The box is not editable, so setCurrentText selects the entry with this text; it would change
  // nothing if there were no such entry.
  cbCharset_->setCurrentText(QStringLiteral("DEFAULT_CHARSET"));
  laFontName->setBuddy(cbFontName_);
  laCharset->setBuddy(cbCharset_);

  auto* layout = new QVBoxLayout(tsFonts_);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->addWidget(laFontName);
  layout->addWidget(cbFontName_);
  layout->addSpacing(8);
  layout->addWidget(laCharset);
  layout->addWidget(cbCharset_);
  layout->addStretch();
  AddPage(tsFonts_, QStringLiteral("Data fonts"));
}

TfmUnicodePreferences::~TfmUnicodePreferences() = default;

// FormCreate calls this between Localization and Interface, so the data fonts become root 2 with
// help topic 2330.
void TfmUnicodePreferences::AddCategories() {
  TfmPreferences::AddCategories();
  AddCategory(tsFonts_);
}

// The entries of cbCharset must stay untranslated, because StoreToOptions looks their text up in
// the identifier table; a translated entry would not be found there.
void TfmUnicodePreferences::AddLocalizerExclusions(std::vector<std::string>& names) const {
  TfmPreferences::AddLocalizerExclusions(names);
  for (const char* name :
       {"chEditHotTrack", "chEditNative", "chEditShadow", "Panel1", "cbCharset", "cbFontName"})
    names.emplace_back(name);
}

void TfmUnicodePreferences::LoadFromOptions() {
  TfmPreferences::LoadFromOptions();
  const std::string ident = CharsetToIdent(Options().FontCharset);
  // A number outside the table is shown as DEFAULT_CHARSET, and confirming the dialog then stores
  // 1.
  cbCharset_->setCurrentText(QString::fromStdString(ident.empty() ? "DEFAULT_CHARSET" : ident));
  const QString font_name = QString::fromStdString(Options().FontName);
  // This comes before setEditText because selecting a font can itself change the text of the box.
  cbFontName_->setCurrentFont(QFont(font_name));
  // The stored name stays as it is, also when this machine has no such font.
  cbFontName_->setEditText(font_name);
}

// The base version runs first and includes the saving of schemes and languages. The font settings
// are set on the options object afterwards and are not part of that save.
void TfmUnicodePreferences::StoreToOptions() {
  TfmPreferences::StoreToOptions();
  // The initial 0 does not reach the options: the assignment below needs a successful lookup.
  int charset = 0;
  if (IdentToCharset(cbCharset_->currentText().toStdString(), charset))
    Options().FontCharset = charset;
  // Surrounding blanks are dropped, so " Arial " is stored as "Arial", and a text of blanks alone
  // counts as empty and keeps the old name.
  const QString font_name = cbFontName_->currentText().trimmed();
  if (!font_name.isEmpty()) Options().FontName = font_name.toStdString();
}

void TfmUnicodePreferences::PrepareSchemes() {
  TfmPreferences::PrepareSchemes();
}

}  // namespace dv
