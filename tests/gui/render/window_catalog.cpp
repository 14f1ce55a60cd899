// The pictures of the desktop program's windows; a window joins the list when it is built.
#include "tests/gui/render/window_catalog.h"

#include <Qsci/qsciscintilla.h>
#include <unistd.h>

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFontComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QApplication>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QVariant>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "baseapp/common_functions.h"
#include "baseapp/lang_strings.h"
#include "baseapp/language_source.h"
#include "compare/options/compare_factory.h"
#include "compare/options/connection_prefs.h"
#include "compare/engine/data_compare.h"
#include "gui/blobviewer/blob_collection.h"
#include "gui/blobviewer/view_blob_form.h"
#include "gui/connection/connection_frames.h"
#include "gui/connection/registered_database_chooser.h"
#include "gui/connection/select_databases_dialog.h"
#include "gui/connection/ssh_host_key_dialog.h"
#include "gui/connection/tunneling_frame.h"
#include "gui/controls/tree_list_combo_box.h"
#include "gui/dialogs/file_edit_boxes.h"
#include "gui/dialogs/message_dialogs.h"
#include "gui/editor/editor_commands.h"
#include "gui/editor/sql_editor_memo.h"
#include "gui/localization/add_language_dialog.h"
#include "gui/localization/language_list.h"
#include "gui/localization/localization_page.h"
#include "gui/preferences/preferences_dialog.h"
#include "gui/progress/progress_dialog.h"
#include "gui/schemes/appearance_options.h"
#include "gui/schemes/scheme_pages.h"
#include "gui/wizard/connection_page.h"
#include "gui/wizard/correspondence_page.h"
#include "gui/wizard/excel_export_dialog.h"
#include "gui/wizard/results_page.h"
#include "gui/wizard/save_template_dialog.h"
#include "gui/editor/find_replace_dialog.h"
#include "gui/wizard/script_page.h"
#include "gui/wizard/sync_log_page.h"
#include "gui/wizard/sync_options_page.h"
#include "gui/wizard/welcome_frame.h"
#include "gui/wizard/wizard_host.h"
#include "gui/wizard/program_setup.h"
#include "gui/wizard/wizard_form.h"
#include "gui/wizard/wizard_info_panel.h"
#include "gui/preferences/wizard_options.h"
#include "metadata/mysql/my_database.h"
#include "metadata/mysql/my_repository.h"
#include "metadata/product/product_constants.h"
#include "platform/exceptions.h"
#include "platform/reg_store.h"
#include "tests/gui/support/test_wizard_host.h"

namespace dv::test {

namespace {

// One page of the preferences dialog's scheme pages, as the dialog shows it (with the scheme
// list of a user who saved a scheme of their own), in a frame of the page area's size, with
// the scheme of that name chosen.
QWidget* SchemePage(const char* name, const char* scheme = "Office11") {
  // Built on the first call and then shared by the later scheme pictures, so "My Scheme" is added
  // once however many pages are drawn. Being static, the options also outlive the TSchemePages
  // objects constructed on them.
  static TAppearanceOptions options = [] {
    TAppearanceOptions o;
    o.Reset();
    o.Schemes().AddScheme().SchemeName = "My Scheme";
    return o;
  }();
  auto* frame = new QWidget;
  auto* pages = new TSchemePages(options, frame);
  auto* layout = new QVBoxLayout(frame);
  // Without margins the page takes the full area of the frame, so the 430 x 330 set below is the
  // size of the page itself.
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(pages->Page(name));
  pages->Prepare();
  QComboBox* list = pages->InterfacePage()->cbScheme;
  // findText() gives -1 for a name the list lacks, and setCurrentIndex(-1) leaves a combo box with
  // nothing chosen. A misspelt scheme name therefore shows up as an empty choice in the picture,
  // not as an error.
  list->setCurrentIndex(list->findText(scheme));
  frame->resize(430, 330);
  return frame;
}

// The BLOB viewer on a row of a product table: a photo and a description on each side, the
// source's photo shown on the picture page or the target's description on the text page.
QWidget* BlobViewerPicture(bool picture) {
  // Both collections are static because the form receives their addresses and has to find them
  // there for as long as it lives. The check of Count() below fills them on the first call; the
  // second BLOB picture reuses the same data.
  static TBlobCollection source(cmptDifferent);
  static TBlobCollection target(cmptDifferent);
  if (source.Count() == 0) {
    // The pixels of a new QImage are uninitialized, so the gradient has to cover the whole
    // rectangle before anything else is drawn over it.
    QImage image(320, 200, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, 200);
    sky.setColorAt(0, QColor(90, 150, 220));
    sky.setColorAt(1, QColor(230, 240, 250));
    painter.fillRect(image.rect(), sky);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(70, 140, 60));
    // The centre lies below the 200 pixel high image: with a vertical radius of 110 the ellipse
    // spans y from 150 to 370, and only its cap from 150 down to the lower edge is visible, as a
    // hill.
    painter.drawEllipse(QPoint(110, 260), 220, 110);
    painter.setBrush(QColor(250, 200, 40));
    painter.drawEllipse(QPoint(250, 50), 28, 28);
    // Ends the painting before the image is encoded below, so that no painter is still active on
    // it.
    painter.end();
    QByteArray photo;
    // The buffer writes straight into photo, which is declared first and so outlives it. After
    // save() the array holds the PNG bytes that both collections receive.
    QBuffer buffer(&photo);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    const QByteArray description =
        "Espresso cup, white porcelain, 90 ml.\n"
        "Dishwasher safe; stacks with the saucer EC-90S.\n"
        "Supplier: Porzellan Werk Nord, lot 2024-117.\n";
    // The order of the calls matters: the form below opens on source.Items(0) for the picture and
    // on target.Items(1) for the text, so the photo goes in first and the description second on
    // both sides.
    source.AddBlob(3, photo, "photo");
    source.AddBlob(4, description, "description");
    target.AddBlob(3, photo, "photo");
    // The target's text has one line more than the source's while the photos are equal, so the two
    // sides differ in the description alone.
    target.AddBlob(4, description + "Discontinued.\n", "description");
  }
  // The engine's kind of private temporary folder.
  static const std::string folder = [] {
    // The user id in the name keeps users of one machine apart: user 1000 gets
    // dv-render-blob-1000. The name is the same in each run, so a later run finds the folder of an
    // earlier one.
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("dv-render-blob-" + std::to_string(::getuid()));
    // An existing folder is no error here. A real failure, in this call or the next, throws
    // filesystem_error, and no picture of the viewer is made.
    std::filesystem::create_directories(path);
    // Replaces whatever permissions the folder had, including those of a folder left by an earlier
    // run: the owner may read, write and enter it, group and others may do nothing.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path.string();
  }();
  auto* form = new TViewBlobForm(nullptr, &source, &target,
                                 picture ? source.Items(0) : target.Items(1), folder);
  // The viewer opens on its first page; the page is chosen once it is shown.
  QTimer::singleShot(0, form, [form, picture] {
    // Runs when events are first processed, which the drawing loop does after show(). The form is
    // also the context object of the timer, so the call is dropped if the form is deleted before
    // that.
    form->pc->setCurrentWidget(picture ? form->tsImage : form->tsText);
  });
  // The form has no parent, so it belongs to the caller; the drawing program puts it into a
  // unique_ptr and deletes it after its picture is saved. The same holds for the widgets the other
  // functions here return.
  return form;
}

// The BLOB viewer's value chooser: the box with a value chosen, or with its drop-down shown below
// it as a user sees it open (the drop-down's tree list, drawn in place of the popup window).
QWidget* TreeListComboBoxPicture(bool dropped_down) {
  auto* form = new QWidget;
  form->setWindowTitle("Tree-list combo box");
  auto* box = new TcxTreeListComboBox(form);
  box->setGeometry(8, 8, 250, box->sizeHint().height());
  // Used for two trees, the box's own list and the one drawn as its drop-down, so that both have
  // the same nodes in the same order and a position in one is valid in the other.
  auto fill = [](QTreeWidget* tree) {
    for (const char* side : {"Source", "Target"}) {
      auto* node = new QTreeWidgetItem(tree, QStringList{side});
      node->setIcon(0, tree->style()->standardIcon(QStyle::SP_DirIcon));
      for (const char* field : {"picture", "notes", "attachment"}) {
        auto* value = new QTreeWidgetItem(node, QStringList{field});
        value->setIcon(0, tree->style()->standardIcon(QStyle::SP_FileIcon));
      }
      // An item can be expanded only once it belongs to a tree widget, which is why the node is
      // constructed in the tree and not added to it afterwards.
      node->setExpanded(true);
    }
  };
  fill(box->TreeList());
  // Joins the path from the side down to the field, so the path {"Target", "notes"} chosen below
  // reads "Target: notes" in the box.
  box->Properties().OnGetDisplayText = [](TcxTreeListComboBoxProperties*, const QStringList& path,
                                          QString& text) { text = path.join(": "); };
  box->Properties().SetSelectedPath({"Target", "notes"});
  // QRect::bottom() is the last row inside the rectangle, top + height - 1. A box 24 pixels high
  // placed at y = 8 ends at 31 and gives a form height of 39. With the drop-down shown, the value
  // is computed again from its frame.
  int height = box->geometry().bottom() + 8;
  if (dropped_down) {
    // The real drop-down is a window of its own, and QWidget::grab() draws a widget with its
    // children but not other windows. A framed child of the form is therefore drawn where the
    // popup would open.
    auto* frame = new QFrame(form);
    frame->setFrameStyle(QFrame::Box | QFrame::Plain);
    auto* tree = new TcxPopupTreeList(frame);
    fill(tree);
    // Top-level item 1 is "Target" and its child 1 is "notes", the same value as the path selected
    // in the box. Change the two together, or the drop-down highlights something other than what
    // the box shows.
    tree->setCurrentItem(tree->topLevelItem(1)->child(1));
    // The popup window is asked for its size without being shown: its height goes to the frame,
    // while the width comes from DropDownWidth().
    const QSize size = box->PopupWindow()->size();
    frame->setGeometry(8, box->geometry().bottom() + 1, box->Properties().DropDownWidth(),
                       size.height());
    // contentsRect() leaves out the border, so the outline stays visible around the tree. It
    // depends on the frame style and the geometry, both of which must be set before this line.
    tree->setGeometry(frame->contentsRect());
    height = frame->geometry().bottom() + 8;
  }
  // Adds 8 pixels to the right of the drop-down to match the 8 on its left.
  form->resize(box->Properties().DropDownWidth() + 16, height);
  return form;
}

// The wizard window's option controls as plain values, for the preferences pictures.
class TPictureWizardControls : public IWizardOptionControls {
 public:
  bool IsChecked(TOptionCheck control) const override {
    // find() rather than operator[], which would insert an entry and cannot be used in a const
    // method. A check that was never set reads as unchecked.
    auto it = checks_.find(control);
    return it != checks_.end() && it->second;
  }
  void SetChecked(TOptionCheck control, bool value) override { checks_[control] = value; }
  QVariant SpinValue(TOptionSpin control) const override {
    auto it = spins_.find(control);
    // A spin control that was never set gives an invalid QVariant, which a caller can tell from a
    // value of 0 that was really set.
    return it != spins_.end() ? QVariant(it->second) : QVariant();
  }
  void SetSpinValue(TOptionSpin control, std::int32_t value) override { spins_[control] = value; }
  // Texts are not kept: SetText() drops its argument and each text reads as empty, whatever was
  // set before.
  std::string Text(TOptionText) const override { return {}; }
  void SetText(TOptionText, const std::string&) override {}
  void NewTableOptionChanged() override {}
  void SyncDirectionChanged() override {}

 private:
  std::map<TOptionCheck, bool> checks_;
  std::map<TOptionSpin, std::int32_t> spins_;
};

// The wizard window for pages drawn without it: nothing a page asks while it is only shown.
TTestWizardHost& PictureWizardHost() {
  // One host serves the options, script and log pages. It is static because the pages are
  // constructed on it, and it has to exist for as long as any of them.
  static TTestWizardHost host;
  return host;
}

// A wizard page in the size the window gives its page area.
QWidget* WizardPagePicture(QWidget* page) {
  page->resize(653, 567);
  return page;
}

// The preferences dialog with typical preferences, showing the page of one category. The
// options live as long as the program; their registry store is a private file.
QWidget* PreferencesPicture(const char* page) {
  // Declared before the options because they are created on these controls. Statics are destroyed
  // in reverse order, so the options go first and never outlive the controls.
  static TPictureWizardControls controls;
  static std::unique_ptr<TWizardOptions> options = [] {
    // A fixed name in the temporary folder, so the next run meets the same file. The last argument
    // of setenv() makes it replace a value already in the environment; the change applies to the
    // whole process, not just to this picture.
    const QString store = QDir::temp().filePath(QStringLiteral("dv-render-registry"));
    ::setenv("MYDELVORA_REGISTRY_FILE", store.toLocal8Bit().constData(), 1);
    // Comes after the variable is set and before the options are created, so that the default
    // store is renewed under the private file's name and not under the one that was in effect
    // before.
    RegStore::ResetDefault();
    auto made = TdvOptions::Create<TWizardOptions>(controls);
    made->StorePassword = true;
    made->CryptPassword = true;
    made->FontName = "DejaVu Sans";
    made->FontCharset = 238;
    made->Localization().SetDefaultDir("/opt/MyDelvora/Languages");
    made->Localization().Languages().Add({"Deutsch", "/opt/MyDelvora/Languages/german.lng"});
    made->Localization().Languages().Add({"Français", "/opt/MyDelvora/Languages/french.lng"});
    return made;
  }();
  auto dialog = TfmPreferences::Create<TfmUnicodePreferences>(*options);
  // The dialog works on options shared by all the preferences pictures. Its controls are loaded
  // and its scheme pages prepared before the category is selected, so the chosen page already has
  // its content when it comes up.
  dialog->LoadFromOptions();
  dialog->PrepareSchemes();
  dialog->SelectCategory(QString::fromLatin1(page));
  // Gives up ownership, so that the dialog is not deleted when this function returns; the caller
  // deletes it.
  return dialog.release();
}

// The correspondence page over two databases described in memory (no server): three table
// pairs, one of them without a key, and the fields of the focused pair.
QWidget* CorrespondencePagePicture() {
  // A host that owns what it hands out. Its members are ordered by dependency: controls comes
  // before own_options, whose initializer uses it, and own_engine comes after both databases, so
  // it is destroyed before the databases it was given.
  struct TPictureHost : TTestWizardHost {
    TPictureWizardControls controls;
    std::unique_ptr<TWizardOptions> own_options = TdvOptions::Create<TWizardOptions>(controls);
    TMyDatabase source_db;
    TMyDatabase target_db;
    std::unique_ptr<TDataCompare> own_engine;
    TPictureHost() {
      // The host's plain pointers refer to members of this same object. A copied or moved host
      // would still point into the old one, so there is a single static instance that stays in
      // place.
      options = own_options.get();
      source = &source_db;
      target = &target_db;
      compared = false;
    }
  };
  struct TColumn {
    const char* name;
    TMyFieldType type;
    bool key;
  };
  // Describes one table in memory, its fields in the order given. A key column gets the primary
  // key and not-null flags together; for the other columns no flags are set.
  const auto add_table = [](TMyDatabase& database, const char* name,
                            const std::vector<TColumn>& columns) {
    TMyTable* table = database.MyTables().AddItem();
    table->SetName(name);
    for (const TColumn& column : columns) {
      TMyField* field = table->Fields().AddItem();
      field->SetName(column.name);
      field->SetFieldType(column.type);
      if (column.key) field->SetFlags(MyFieldFlagBit(myffPriKey) | MyFieldFlagBit(myffNotNull));
    }
    // Set last, when the fields are complete: they were filled in by hand, and the table is marked
    // as refreshed because there is no server to read them from.
    table->SetRefreshed(true);
  };
  static TPictureHost host;
  // The engine is created as the last step of the setup, so its presence says that the tables are
  // in place and keeps a later call from adding them to the static databases again.
  if (!host.own_engine) {
    const std::vector<TColumn> customers = {{"id", myftInteger, true},
                                            {"name", myftVarChar, false},
                                            {"email", myftVarChar, false},
                                            {"created", myftDateTime, false}};
    const std::vector<TColumn> orders = {{"id", myftInteger, true},
                                         {"customer_id", myftInteger, false},
                                         {"total", myftDecimal, false},
                                         {"shipped", myftDate, false},
                                         {"note", myftText, false}};
    const std::vector<TColumn> visits = {{"page", myftVarChar, false},
                                         {"seen", myftDateTime, false}};
    for (TMyDatabase* database : {&host.source_db, &host.target_db}) {
      add_table(*database, "customers", customers);
      add_table(*database, "orders", orders);
      add_table(*database, "visits", visits);
    }
    // These two tables exist on one side only and are not among the names paired below, so the
    // page also has an unpaired table on each side to show.
    add_table(host.source_db, "audit_log", {{"id", myftBigInt, true}, {"text", myftText, false}});
    add_table(host.target_db, "orders_2019", orders);
    // own_engine keeps the engine alive; engine, set on the next line, is the plain pointer of the
    // host. Both must be set before the page is built and DataCompare() is called.
    host.own_engine = ClassFactory().DataCompareClass()(nullptr, &host.source_db, &host.target_db);
    host.engine = host.own_engine.get();
  }
  auto* page = new TCorrespondencePage(host);
  page->laInfo1->setText("shop@db1.example.com <-> shop@stage.example.com");
  page->FillTableLists();
  TDataCompare& engine = host.DataCompare();
  std::string owner;
  for (const char* name : {"customers", "orders", "visits"}) {
    // The index is looked up separately for each side, since a table's place in one database says
    // nothing about its place in the other: each side has a table that the other lacks.
    TCompareTable* pair = engine.TableList().AddPair(engine.FindTableIndex(name, true, owner),
                                                     engine.FindTableIndex(name, false, owner));
    // Pairs the fields of the two tables by the engine's own rules, so that the page has field
    // pairs to show for the table in focus.
    engine.AutoFillFields(*pair);
  }
  // The pairs were added to the engine directly and the page has not seen them yet. Its tree has
  // to be filled before the search below can find an item in it.
  page->RefreshTablePairs();
  // Looks for the pair by the text of its first column and not by position, so the picture does
  // not depend on the order of the tree. If no item reads "orders", the current item stays as it
  // is.
  for (int i = 0; i < page->tlManualTables->topLevelItemCount(); ++i)
    if (page->tlManualTables->topLevelItem(i)->text(0) == "orders")
      page->tlManualTables->setCurrentItem(page->tlManualTables->topLevelItem(i));
  page->resize(640, 560);
  return page;
}

// The results page with a page of sample results as the grids show them after a comparison
// (no server: the model is filled directly; the host answers nothing).
QWidget* ResultsPagePicture() {
  static TTestWizardHost host;
  auto* page = new TResultsPage(host);
  page->resize(653, 500);
  page->cbTables->addItem(QStringLiteral("orders/orders"));
  page->SetInfoCaption(QStringLiteral("shop@db1.example.com <-> shop@localhost"));
  // The literals are UTF-8. A row needs as many texts as there are columns, four here, in the
  // order of the columns.
  const auto text = [](std::initializer_list<const char*> values) {
    std::vector<QString> texts;
    for (const char* value : values) texts.push_back(QString::fromUtf8(value));
    return texts;
  };
  // The last flag of a column marks a BLOB column. It is false throughout here; the picture with
  // BLOB buttons replaces these columns and sets it for photo and notes.
  page->Model().SetColumns({{"id", "id", true, false},
                            {"placed", "placed", false, false},
                            {"customer", "customer", false, false},
                            {"amount", "amount", false, false}});
  // Stands for the side on which a record does not exist: the target of the additional record 3
  // and the source of the missing record 4.
  const std::vector<QString> none;
  // A row has its number, the kind of result, the source texts, the target texts and a difference
  // flag for each column. In row 1 the flags are set for columns 1 and 3: placed ends in 123456
  // against 123457, and amount is 7.00 against 7.10. Rows without marked cells leave the flags
  // empty.
  page->Model().SetRows({
      {0,
       cmptIdentical,
       text({"1", "2024-01-02 10:00:00.000000", "Ann", "12.50"}),
       text({"1", "2024-01-02 10:00:00.000000", "Ann", "12.50"}),
       {}},
      {1,
       cmptDifferent,
       text({"2", "2024-01-02 10:15:00.123456", "Bob", "7.00"}),
       text({"2", "2024-01-02 10:15:00.123457", "Bob", "7.10"}),
       {false, true, false, true}},
      {2, cmptAdditional, text({"3", "2024-01-03 09:00:00.000000", "Cid", "3.20"}), none, {}},
      {3, cmptMissing, none, text({"4", "0000-00-00", "<NULL>", "0.00"}), {}},
      {4,
       cmptIdentical,
       text({"5", "2024-01-05 08:30:00.000000", "Dee", "99.99"}),
       text({"5", "2024-01-05 08:30:00.000000", "Dee", "99.99"}),
       {}},
  });
  // Called after the rows are set, because the widths are to fit the texts in the cells.
  page->FitColumnWidths();
  // No comparison ran that could have set the labels and buttons, so they are set by hand. The
  // page is the first of three, hence the enabled buttons for going on and to the end.
  page->laPageOf->setText(QStringLiteral("Page 1 of 3"));
  page->buOnward->setEnabled(true);
  page->buPageEnd->setEnabled(true);
  // The counts in these four captions are plain text and match the five rows above: two identical,
  // one missing, one additional and one different. Adapt them when the rows change.
  page->laCollorIdentiacal->setText(QStringLiteral("Identical records (2)"));
  page->laColorMissng->setText(QStringLiteral("Missing records (1)"));
  page->laColorAdditional->setText(QStringLiteral("Additional records (1)"));
  page->laColorDifferent->setText(QStringLiteral("Different records (1)"));
  return page;
}

// The main window on one of its pages, as it starts (no server: nothing connected). Its
// settings are kept in a private registry store of this run. tunneling shows both sides'
// tunnel settings (SSH chosen) on the connection page; replaying hides the pages as a template
// being replayed does.
QWidget* WizardWindowPicture(int page, bool tunneling = false, bool replaying = false) {
  // The initializer of this static runs once, on the first wizard picture, and prepares the store
  // and the program setup for all of them. The value itself is not used.
  static const bool ready = [] {
    // Static, so that the folder exists until the program ends; QTemporaryDir then removes it with
    // its content. A local object would delete the store while the windows still use it.
    static QTemporaryDir store;
    ::setenv("MYDELVORA_REGISTRY_FILE", store.filePath("registry").toLocal8Bit().constData(), 1);
    // The same variable is also set for the preferences pictures. Each of the two places sets it
    // once, so the one that runs later decides the store from then on. The default store is reset
    // before the program setup and the first window are created.
    RegStore::ResetDefault();
    new TDesktopProgramSetup;  // for the program's life, as in the program
    return true;
  }();
  (void)ready;
  auto form = TWizardForm::Create<TMyWizardForm>();
  form->Options().ConfirmExit = false;
  form->SetPageIndex(page);
  if (tunneling) {
    TConnectionPage& connection = form->ConnectionPage();
    // Page 1 of each side's connection control holds the tunnel settings. Both sides are switched
    // so that one picture shows the two tunnel frames, which the loop below fills alike.
    connection.pcSourceConnect->setCurrentIndex(1);
    connection.pcTargetConnect->setCurrentIndex(1);
    for (TTunnelingFrame* frame : {connection.SrcTunnelFrame, connection.TrgTunnelFrame}) {
      frame->TunnelOptions().SetTunnelType(ttSSH);
      frame->TunnelOptions().SetSSHHostName("gateway.example.com");
      frame->TunnelOptions().SetSSHUserName("ann");
    }
  }
  if (replaying) {
    // Only the page area and the header's texts are changed; the rest of the window stays as it
    // is, so the picture shows what surrounds the pages during a replay.
    form->pcWizard->hide();
    form->wiHeader->SetCaption({});
    form->wiHeader->SetComments({" "});
  }
  return form.release();
}

}  // namespace

// Scales the application's current font, so calls add up: 10 points at 125 percent become 12.5,
// and a second call makes 15.625 of that. The range of percent is checked by the caller, which
// also calls this before it creates any window.
void ScaleApplicationText(int percent) {
  QFont font = QApplication::font();
  // A QFont has its size either in points or in pixels, and pointSizeF() is -1 when it was given
  // in pixels. The pixel branch computes in integers and drops the fraction: 13 pixels at 125
  // percent give 16, not 16.25.
  if (font.pointSizeF() > 0)
    font.setPointSizeF(font.pointSizeF() * percent / 100.0);
  else
    font.setPixelSize(font.pixelSize() * percent / 100);
  QApplication::setFont(font);
}

// Gives the list of pictures, built once, as names with functions that create the windows. Nothing
// is created until the drawing program calls an entry's function, so an entry left out on the
// command line costs nothing and its static data is never set up. A name is both the argument that
// selects the picture and the name of its PNG, so it must be unique and usable as a file name.
const std::vector<TRenderedWindow>& RenderedWindows() {
  static const std::vector<TRenderedWindow> windows = {
      {"wizard_info_panel",
       [] {
         auto* panel = new TWizardInfoPanel;
         panel->resize(640, 57);
         panel->SetCaption("Connection");
         panel->SetComments({"Welcome",
                             "Choose the source and the target database and how to "
                             "reach each server: directly, through the HTTP tunnel "
                             "script or through an SSH tunnel."});
         panel->SetPageIndex(1);
         return panel;
       }},
      // Message and input boxes, file and folder edit boxes.
      {"message_warning",
       [] {
         // The box is only created, never executed: the drawing program shows it without waiting
         // for an answer, so a modal message cannot stop the run.
         return CreateMessageDialog(
             "The target table `orders` has 12 rows that the source lacks.\n"
             "Delete them from the target?",
             TMsgDlgType::mtWarning, {TMsgDlgBtn::mbOK, TMsgDlgBtn::mbCancel});
       }},
      {"message_error_details",
       [] {
         // The empty argument is the place of the check box text, which the picture with a check
         // fills; the details text comes after it.
         return CreateMessageDialog(
             "Cannot connect to the target server.", TMsgDlgType::mtError,
             {TMsgDlgBtn::mbOK, TMsgDlgBtn::mbDetails}, {},
             "Can't connect to MySQL server on '10.0.0.7' (111)\nHost: 10.0.0.7\nPort: 3306");
       }},
      {"message_error_details_unfolded",
       [] {
         TMessageForm* form = CreateMessageDialog(
             "Cannot connect to the target server.", TMsgDlgType::mtError,
             {TMsgDlgBtn::mbOK, TMsgDlgBtn::mbDetails}, {},
             "Can't connect to MySQL server on '10.0.0.7' (111)\nHost: 10.0.0.7\nPort: 3306");
         // Calls the handler of the Details button directly, so the box is already unfolded when
         // it is first shown.
         form->DetailsButtonClick();
         return form;
       }},
      {"message_information",
       [] {
         return CreateMessageDialog("The synchronization script ran without errors.",
                                    TMsgDlgType::mtInformation, {TMsgDlgBtn::mbOK});
       }},
      {"message_confirmation",
       [] {
         return CreateMessageDialog("Do you want to save current visual scheme?",
                                    TMsgDlgType::mtConfirmation,
                                    {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo});
       }},
      {"message_custom_all_buttons",
       [] {
         return CreateMessageDialog(
             "Overwrite the existing file?", TMsgDlgType::mtCustom,
             {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo, TMsgDlgBtn::mbCancel, TMsgDlgBtn::mbAll,
              TMsgDlgBtn::mbNoToAll, TMsgDlgBtn::mbYesToAll, TMsgDlgBtn::mbHelp});
       }},
      {"message_abort_retry_ignore",
       [] {
         // The sentence is repeated six times without a line break, which shows how the box copes
         // with a message much longer than a line.
         return CreateMessageDialog(
             QString("The statement failed: Duplicate entry '17' for key 'PRIMARY'. ").repeated(6),
             TMsgDlgType::mtError,
             {TMsgDlgBtn::mbAbort, TMsgDlgBtn::mbRetry, TMsgDlgBtn::mbIgnore});
       }},
      {"message_with_check",
       [] {
         return CreateMessageDialog("The template was changed. Save it before closing?",
                                    TMsgDlgType::mtConfirmation,
                                    {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, "Do not ask me again");
       }},
      {"input_box",
       [] { return CreateInputQueryDialog("Input scheme name", "Scheme name", "Evening"); }},
      {"input_box_password",
       [] {
         return CreateInputQueryDialog("SSH key", "Pass phrase of the key file", "secret", '*');
       }},
      {"ssh_host_key",
       [] {
         return new TSshHostKeyDialog(
             nullptr, TSshHostKeyQuestion{"gate.example.org", 2222, "ssh-ed25519",
                                          "SHA256:nThbg6kXUpJWGl7E1IGOCspRomTxdCARLviKw6E5SY8",
                                          "/home/ann/.config/MyDelvora/ssh/known_hosts"});
       }},
      {"input_box_multiline",
       [] {
         return CreateInputQueryDialog(
             "Filter", "Rows to compare (a WHERE clause without WHERE),\nfor example id > 1000",
             "id > 1000");
       }},
      {"file_edit_boxes",
       [] {
         auto* form = new QWidget;
         form->setWindowTitle("File and folder edit boxes");
         auto* layout = new QFormLayout(form);
         auto* open = new TcxFilenameEdit;
         open->setObjectName("edKeyFile");
         open->setText("/home/ann/.ssh/id_rsa");
         auto* save = new TcxFilenameEdit;
         save->setObjectName("edTemplate");
         // The first box is left as constructed, for opening a file; this one is switched to
         // saving.
         save->SetKind(TFileDialogKind::fdSave);
         save->setText("/home/ann/jobs/nightly.vkt");
         auto* folder = new TcxDirectoryEdit;
         folder->setObjectName("edLanguages");
         folder->setText("/opt/delvora/Languages/");
         layout->addRow(new QLabel("Key file:"), open);
         layout->addRow(new QLabel("Template:"), save);
         layout->addRow(new QLabel("Language folder:"), folder);
         // The width is fixed and the height comes from the layout, so the size hint is taken only
         // after all three rows are in it.
         form->resize(420, form->sizeHint().height());
         return form;
       }},
      {"scheme_page_interface", [] { return SchemePage("tsInterface"); }},
      {"scheme_page_tree_lists", [] { return SchemePage("tsTreeLists"); }},
      {"scheme_page_edit_controls", [] { return SchemePage("tsEditControls"); }},
      {"scheme_page_edit_controls_classic", [] { return SchemePage("tsEditControls", "Classic"); }},
      {"scheme_page_check_boxes", [] { return SchemePage("tsCheckBoxes"); }},
      {"scheme_page_buttons", [] { return SchemePage("tsButtons"); }},
      {"scheme_page_page_controls", [] { return SchemePage("tsPages"); }},
      {"scheme_page_group_boxes", [] { return SchemePage("tsGroupBoxes"); }},
      {"localization_page",
       [] {
         // Both objects are static and in this order because the localization is constructed on
         // the address of the source and must not outlive it.
         static TZanvoLanguageSource source;
         static TAppLocalization localization(&source);
         localization.SetDefaultDir("/opt/MyDelvora/Languages");
         // The list lives on between calls, so it is emptied first; a second call would otherwise
         // add the same languages again.
         localization.Languages().Clear();
         localization.Languages().Add({"Deutsch", "/opt/MyDelvora/Languages/german.lng"});
         localization.Languages().Add({"Français", "/opt/MyDelvora/Languages/french.lng"});
         localization.Languages().Add({"Português (Brasil)", "/opt/MyDelvora/Languages/pt_br.lng"});
         auto* page = new TLocalizationPage(localization, nullptr, &source);
         // Brings the languages entered above into the page. It has to come before the next line,
         // which takes the second item of the tree.
         page->LoadFromOptions();
         page->tlAvailLangs->setCurrentItem(page->tlAvailLangs->topLevelItem(1));
         page->resize(520, 380);
         return page;
       }},
      {"add_language_dialog",
       [] {
         auto* dialog = new TfmAddLanguage;
         dialog->edLangName->setText("Deutsch");
         dialog->edLangFile->setText("/opt/MyDelvora/Languages/german.lng");
         return dialog;
       }},
      {"preferences_general", [] { return PreferencesPicture("tsGeneralPrefs"); }},
      {"preferences_localization", [] { return PreferencesPicture("tsLocalization"); }},
      {"preferences_data_fonts", [] { return PreferencesPicture("tsFonts"); }},
      {"preferences_interface", [] { return PreferencesPicture("tsInterface"); }},
      {"preferences_tree_lists", [] { return PreferencesPicture("tsTreeLists"); }},
      {"preferences_edit_controls", [] { return PreferencesPicture("tsEditControls"); }},
      {"preferences_check_boxes", [] { return PreferencesPicture("tsCheckBoxes"); }},
      {"preferences_buttons", [] { return PreferencesPicture("tsButtons"); }},
      {"preferences_group_boxes", [] { return PreferencesPicture("tsGroupBoxes"); }},
      {"connection_frame",
       [] {
         static TdvMyConPrefs prefs;
         prefs.Remote = true;
         prefs.Host = "db.example.org";
         prefs.Hosts.Add("db.example.org");
         prefs.Port = "3306";
         prefs.Login = "root";
         prefs.Password = "secret";
         prefs.CharSet = "utf8mb4";
         prefs.DBName = "shop";
         auto* frame = new TMyConnectionFrame(nullptr, &prefs);
         // The values were written to the preferences only; this copies them into the frame's
         // controls. Assigning a preference after this line would not show in the picture.
         frame->LoadFromPrefs();
         frame->resize(300, 330);
         return static_cast<QWidget*>(frame);
       }},
      {"tunneling_frame_ssh",
       [] {
         auto* frame = new TTunnelingFrame(nullptr, &MyOrvAppConsts());
         frame->TunnelOptions().SetTunnelType(ttSSH);
         frame->TunnelOptions().SetSSHHostName("gate.example.org");
         frame->TunnelOptions().SetSSHUserName("tunnel");
         frame->TunnelOptions().SetSSHPassword("secret");
         frame->resize(420, 330);
         return static_cast<QWidget*>(frame);
       }},
      {"tunneling_frame_http",
       [] {
         auto* frame = new TTunnelingFrame(nullptr, &MyOrvAppConsts());
         frame->TunnelOptions().SetTunnelType(ttHTTP);
         frame->TunnelOptions().SetHTTPUrl("http://web.example.org/orvproxy.php");
         frame->resize(420, 330);
         return static_cast<QWidget*>(frame);
       }},
      {"select_databases_dialog",
       [] {
         static TdvMyConPrefs prefs;
         auto* dialog = new TfmMySelectDatabases(nullptr, prefs);
         // The names are entered by hand in place of a server's answer. They are in alphabetical
         // order, and item 3, made current below, is "shop".
         for (const char* name : {"crm", "information_schema", "mysql", "shop", "shop_archive"}) {
           auto* node = new QTreeWidgetItem(dialog->tlDatabaseList);
           node->setText(0, name);
         }
         dialog->tlDatabaseList->setCurrentItem(dialog->tlDatabaseList->topLevelItem(3));
         return static_cast<QWidget*>(dialog);
       }},
      {"tree_list_combo_box", [] { return TreeListComboBoxPicture(false); }},
      {"tree_list_combo_box_drop_down", [] { return TreeListComboBoxPicture(true); }},
      {"view_blob_form_picture", [] { return BlobViewerPicture(true); }},
      {"view_blob_form_text", [] { return BlobViewerPicture(false); }},
      {"select_database",
       [] {
         // A repository as the administration tool leaves it (kept in memory only).
         static TMyRepository repository;
         // The repository is static, so the databases are registered on the first call only.
         if (repository.Databases().Count() == 0) {
           const char* registrations[][3] = {
               {"Production", "db1.example.com", "3306"}, {"Reports", "db1.example.com", "3306"},
               {"Staging", "stage.example.com", "3307"},  {"Test shop", "localhost", "3306"},
               {"Archive 2019", "localhost", "3306"},
           };
           for (const auto& r : registrations) {
             TMetaDatabase* database = repository.AddDatabase();
             database->SetAlias(r[0]);
             database->SetHost(r[1]);
             database->SetPort(r[2]);
           }
         }
         auto* form = new TfmSelectDatabase;
         form->FillTree(repository);
         // The tree has two levels, and the first database under the second top-level node is
         // chosen. topLevelItem(1) is null when there are fewer than two such nodes, so the
         // registrations above must go on giving at least two.
         form->tlDatabases->setCurrentItem(form->tlDatabases->topLevelItem(1)->child(0));
         return form;
       }},
      {"progress_dialog",
       [] {
         // Three workers of a comparison: one hashing, one comparing, one preparing.
         auto* dialog = new TfmMultiThreadDialog(nullptr, 3);
         dialog->SetAction(0, "Hashing of table \"customers\"");
         // The maximum is 2 * 96408 = 192816, so position 61200 draws the first bar a little under
         // a third full.
         dialog->SetMax(0, 2 * (48210 + 48198));
         dialog->SetPosition(0, 61200);
         dialog->SetAction(1,
                           "Comparing tables \"order_lines_archive_2019\" and "
                           "\"order_lines_archive_2019\"");
         // The maximum is 6300000000, beyond what an int holds, and the position set below is 70
         // percent of it. The picture thus covers a gauge whose 64-bit values have to be scaled
         // down to the range of the bar.
         dialog->SetMax(1, 2 * 3150000000LL);
         dialog->SetPosition(1, 4410000000LL);
         // This frame gets a text but neither a maximum nor a position, so its bar stays empty.
         dialog->SetAction(2, "Preparing to compare products and products");
         return dialog;
       }},
      {"welcome_frame",
       [] {
         InitOrvCommonFunx(GetLangString);
         auto* frame = new TfruStartWizard;
         frame->SetToolInfo(MyOrvAppConsts().Row(TBaseOrvAppConsts::kProductRow));
         frame->SetDescription(
             "This application allows comparing table data on different servers with further "
             "synchronization.");
         // Called last, once the product's data and the description are both in place for the
         // labels.
         frame->RefreshLabels();
         frame->resize(650, 560);
         return static_cast<QWidget*>(frame);
       }},
      {"save_template_dialog",
       [] {
         // The job options of a wizard window whose options say: save the script, do not run it.
         static TPictureWizardControls controls;
         // The options are static, like the controls declared just before them, because the dialog
         // is constructed on them and they are created on the controls.
         static std::unique_ptr<TWizardOptions> options = [] {
           auto o = TdvOptions::Create<TWizardOptions>(controls);
           o->ScriptFileIndex = saSaveToFile;
           o->ScriptFileName = "/home/ann/jobs/shop_sync.sql";
           return o;
         }();
         auto* dialog =
             new TfmdvSaveTemplateDlg(nullptr, nullptr, MyOrvAppConsts().Row(0), *options);
         dialog->feFilename->setText("/home/ann/jobs/shop_nightly.vkt");
         dialog->meComment->setPlainText(
             "Nightly copy of the shop's orders\nfrom production to the archive.");
         return static_cast<QWidget*>(dialog);
       }},
      {"correspondence_page", [] { return CorrespondencePagePicture(); }},
      {"sync_options_page",
       [] {
         auto* page = new TSyncOptionsPage(PictureWizardHost());
         // With no connected databases to take the names from, both captions are given as ready
         // texts.
         page->UpdateDirectionCaptions("shop on db1.example.com:3306",
                                       "shop_copy on db2.example.com:3306");
         return WizardPagePicture(page);
       }},
      {"script_find_dialog",
       [] {
         TFindOptions options;
         options.text = "`items`";
         return new TFindReplaceDialog(TFindReplaceDialog::TMode::kFind, options);
       }},
      {"script_replace_dialog",
       [] {
         TFindOptions options;
         options.text = "shop_copy";
         options.replacement = "shop_test";
         options.match_case = true;
         return new TFindReplaceDialog(TFindReplaceDialog::TMode::kReplace, options);
       }},
      {"script_page",
       [] {
         auto* page = new TScriptPage(PictureWizardHost());
         page->meScript->setText(
             "# Table `shop`.`items`\r\n"
             "DELETE FROM `shop_copy`.`items` WHERE `id` = 5;\r\n"
             "COMMIT;\r\n"
             "INSERT INTO `shop_copy`.`items` (`id`, `name`, `qty`) VALUES (3, 'gear', 30);\r\n"
             "INSERT INTO `shop_copy`.`items` (`id`, `name`, `qty`) VALUES (4, 'shaft', 40);\r\n"
             "UPDATE `shop_copy`.`items` SET `qty` = 20 WHERE `id` = 2;\r\n"
             "COMMIT;\r\n");
         page->bbSave->setEnabled(false);
         return WizardPagePicture(page);
       }},
      {"sync_log_page",
       [] {
         auto* page = new TSyncLogPage(PictureWizardHost());
         // The summary agrees with the log above it: one statement of six failed, which leaves
         // five executed and one error. Keep these numbers together when the sample changes.
         page->AddToLog(
             "Executing script...\r\nERROR: Duplicate entry '4' for key 'PRIMARY':  \r\n"
             "\r\nStatement: \r\nINSERT INTO `shop_copy`.`items` (`id`, `name`, `qty`) "
             "VALUES (4, 'shaft', 40)\r\n..................................\r\n"
             "\r\nSynchronization complete with errors\r\n"
             "5 of 6 statements executed successfully\r\n\r\n1 errors occurred\r\n");
         return WizardPagePicture(page);
       }},
      {"sql_editor_memo",
       [] {
         // The script page's editor with a synchronization script, a bookmark and an error line.
         auto* memo = new TSQLUniMemo;
         memo->setWindowTitle("SQL editor");
         memo->SetSqlHighlighting(true);
         memo->setTabWidth(4);
         memo->SetRightEdge(80);
         memo->SetMaxUndo(1000);
         // The doubled backslash in the name is C++ escaping; the editor receives O\'Brien, so the
         // picture also shows how an escaped quote inside an SQL string is coloured.
         memo->setText(
             "-- Synchronization of `shop`.`customers` (source -> target)\r\n"
             "SET FOREIGN_KEY_CHECKS = 0;\r\n"
             "DELETE FROM `shop`.`customers` WHERE `id` = 17;\r\n"
             "DELETE FROM `shop`.`customers` WHERE `id` = 42;\r\n"
             "INSERT INTO `shop`.`customers` (`id`, `name`, `city`, `balance`)\r\n"
             "  VALUES (108, 'Jürgen Müller', 'München', 1250.75);\r\n"
             "INSERT INTO `shop`.`customers` (`id`, `name`, `city`, `balance`)\r\n"
             "  VALUES (109, 'O\\'Brien & Sons', NULL, 0.00);\r\n"
             "UPDATE `shop`.`customers` SET `city` = 'Lisboa', `balance` = 310.20\r\n"
             "  WHERE `id` = 7;\r\n"
             "UPDATE `shop`.`customers` SET `name` = 'Ana Lúcia' WHERE `id` = 12;\r\n"
             "COMMIT;\r\n"
             "# Table `shop`.`orders`\r\n"
             "INSERT INTO `shop`.`orders` (`id`, `customer_id`, `total`)\r\n"
             "  VALUES (5001, 108, 99.90);\r\n"
             "UPDATE `shop`.`orders` SET `total` = 120.00 WHERE `id` = 4999;\r\n"
             "COMMIT;\r\n"
             "SET FOREIGN_KEY_CHECKS = 1;\r\n");
         memo->setCursorPosition(8, 0);
         memo->ExecuteCommand(ecToggleBookmark0 + 1);
         memo->SetErrorLine(13);
         // Moves the cursor away from the bookmarked line, to the first DELETE, so that the
         // bookmark and the line of the cursor can be told apart in the picture.
         memo->setCursorPosition(2, 0);
         memo->resize(720, 380);
         return static_cast<QWidget*>(memo);
       }},
      {"results_page", [] { return ResultsPagePicture(); }},
      {"results_page_blobs",
       [] {
         // A page whose table has BLOB columns: a button in every cell holding a value.
         auto* page = static_cast<TResultsPage*>(ResultsPagePicture());
         // Replaces the columns of the ordinary results picture. The rows are replaced right after
         // it, since the old ones hold texts for other columns.
         page->Model().SetColumns({{"id", "id", true, false},
                                   {"name", "name", false, false},
                                   {"photo", "photo", false, true},
                                   {"notes", "notes", false, true}});
         const auto text = [](std::initializer_list<const char*> values) {
           std::vector<QString> texts;
           for (const char* value : values) texts.push_back(QString::fromUtf8(value));
           return texts;
         };
         page->Model().SetRows({
             {0,
              cmptIdentical,
              text({"1", "Ann", "<BLOB>", "<BLOB>"}),
              text({"1", "Ann", "<BLOB>", "<BLOB>"}),
              {}},
             {1,
              cmptDifferent,
              text({"2", "Bob", "<BLOB>", "<NULL>"}),
              text({"2", "Bobby", "<BLOB>", "<BLOB>"}),
              {false, true, false, false}},
             {2, cmptAdditional, text({"3", "Cid", "<NULL>", "<BLOB>"}), {}, {}},
         });
         // The widths were fitted to the earlier columns and rows, so they are fitted again to the
         // new content.
         page->FitColumnWidths();
         return static_cast<QWidget*>(page);
       }},
      {"wizard_window_welcome", [] { return WizardWindowPicture(TWizardForm::kWelcomePage); }},
      {"wizard_window_connection", [] { return WizardWindowPicture(TWizardForm::kConnectPage); }},
      {"wizard_window_tunneling",
       [] { return WizardWindowPicture(TWizardForm::kConnectPage, true); }},
      {"wizard_window_correspondence",
       [] { return WizardWindowPicture(TWizardForm::kSetEqualPage); }},
      {"wizard_window_results", [] { return WizardWindowPicture(TWizardForm::kResultPage); }},
      {"wizard_window_options", [] { return WizardWindowPicture(TWizardForm::kPrepareSyncPage); }},
      {"wizard_window_script", [] { return WizardWindowPicture(TWizardForm::kScriptPage); }},
      {"wizard_window_log", [] { return WizardWindowPicture(TWizardForm::kSynchronizePage); }},
      {"wizard_window_template_replay",
       [] { return WizardWindowPicture(TWizardForm::kWelcomePage, false, true); }},
      {"excel_export_dialog",
       [] {
         auto* dialog = new TfmExcelExport;
         dialog->feFilename->setText("/home/ann/reports/orders_result.xls");
         dialog->cbOpenAfter->setChecked(true);
         return static_cast<QWidget*>(dialog);
       }},
  };
  // The list is static, so the returned reference stays valid until the program ends. Callers draw
  // the windows in the order of the entries.
  return windows;
}

}  // namespace dv::test
