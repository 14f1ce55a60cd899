// The file and folder edit boxes: what their button asks the file chooser, what the answer does
// to the text, the order of their events, the folder browser's status line, and the filters.
#include "gui/dialogs/file_edit_boxes.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTest>
#include <QToolButton>
#include <vector>

namespace dv {
namespace {

// Answers the boxes' questions as a test says and keeps what they asked.
class TScriptedChooser : public IFileChooser {
 public:
  // Makes itself the chooser of all boxes for as long as it lives, and the destructor takes it out
  // again. Two of them must not overlap, as the end of either would leave no chooser set.
  TScriptedChooser() { SetFileChooser(this); }
  ~TScriptedChooser() override { SetFileChooser(nullptr); }

  std::optional<QString> ChooseFile(const TFileRequest& request) override {
    files.push_back(request);
    if (log) log->push_back("dialog");
    return answer;
  }
  // Plays a whole browsing session inside the call: first the start callback, then one selection
  // callback per scripted path, then the answer. Both callbacks are optional and are tested before
  // use.
  std::optional<QString> ChooseFolder(const TFolderRequest& request) override {
    folders.push_back(request);
    if (log) log->push_back("dialog");
    if (request.initialized) request.initialized();
    if (request.selection_changed)
      for (const QString& path : selections) statuses.push_back(request.selection_changed(path));
    return answer;
  }

  // An empty optional, which is also the starting state, stands for a cancelled dialog.
  std::optional<QString> answer;
  std::vector<QString> selections;  // the paths "the user" moves through
  std::vector<std::pair<QString, bool>> statuses;
  std::vector<TFileRequest> files;
  std::vector<TFolderRequest> folders;
  // May point to a list that the test's event handlers also write to, so that one sequence shows
  // the order of dialogs and events.
  std::vector<QString>* log = nullptr;
};

// Returns void because ASSERT_NE needs that. The tests show the edit before calling it, so that
// the click reaches a visible button.
void PressButton(TcxCustomFilenameEdit& edit) {
  QToolButton* button = edit.Button();
  ASSERT_NE(button, nullptr);
  QTest::mouseClick(button, Qt::LeftButton);
}

// Without an initial folder the text is split into folder and name. With one, that folder is used
// and the whole text goes along as the file name, as in the last row.
TEST(FileEditBoxes, FileDialogStartsFromTheTextOrTheInitialFolder) {
  const struct {
    const char* name;
    TFileDialogKind kind;
    const char* initial_dir;
    const char* text;
    const char* directory;
    const char* file_name;
  } cases[] = {
      {"save, full path", TFileDialogKind::fdSave, "", "/home/ann/jobs/nightly.vkt",
       "/home/ann/jobs", "nightly.vkt"},
      {"open, full path", TFileDialogKind::fdOpen, "", "/home/ann/keys/id_rsa", "/home/ann/keys",
       "id_rsa"},
      {"bare name", TFileDialogKind::fdOpen, "", "nightly.vkt", "", "nightly.vkt"},
      {"empty", TFileDialogKind::fdOpen, "", "", "", ""},
      {"initial folder", TFileDialogKind::fdSave, "/srv/exports", "/home/ann/result.xls",
       "/srv/exports", "/home/ann/result.xls"},
  };
  for (const auto& c : cases) {
    // A new chooser for each row, destroyed before the next is made, so files[0] is always the
    // request of the current row.
    TScriptedChooser chooser;
    TcxFilenameEdit edit;
    edit.SetKind(c.kind);
    edit.InitialDir = c.initial_dir;
    edit.Filter = "Templates (*.vkt)|*.vkt|All files (*.*)|*.*";
    edit.DefaultExt = "vkt";
    edit.Title = "Save template";
    edit.setText(c.text);
    edit.show();
    chooser.answer = "/data/chosen.vkt";
    PressButton(edit);
    ASSERT_EQ(chooser.files.size(), 1u) << c.name;
    const TFileRequest& request = chooser.files[0];
    EXPECT_EQ(request.kind, c.kind) << c.name;
    EXPECT_EQ(request.directory, c.directory) << c.name;
    EXPECT_EQ(request.file_name, c.file_name) << c.name;
    EXPECT_EQ(request.filter, edit.Filter) << c.name;
    EXPECT_EQ(request.default_ext, "vkt") << c.name;
    EXPECT_EQ(request.title, "Save template") << c.name;
    // The test sets no options, so these two are the edit's defaults.
    EXPECT_EQ(request.options,
              (TOpenOptions{TOpenOption::ofHideReadOnly, TOpenOption::ofEnableSizing}))
        << c.name;
    EXPECT_EQ(edit.FileName(), "/data/chosen.vkt") << c.name;

    // Cancelled: the text stays.
    chooser.answer.reset();
    PressButton(edit);
    EXPECT_EQ(edit.FileName(), "/data/chosen.vkt") << c.name;
  }
}

TEST(FileEditBoxes, ButtonEventComesBeforeTheFileDialogAndAfterBrowsing) {
  std::vector<QString> log;
  TScriptedChooser chooser;
  chooser.log = &log;
  chooser.answer = "/tmp/x";

  TcxFilenameEdit file;
  file.OnButtonClick = [&](TcxCustomFilenameEdit* sender, int index) {
    EXPECT_EQ(sender, &file);
    EXPECT_EQ(index, 0);
    log.push_back("event");
  };
  file.show();
  PressButton(file);
  // For a file the event runs before the dialog, so a handler can still influence the request. For
  // a folder it runs afterwards and sees the result.
  EXPECT_EQ(log, (std::vector<QString>{"event", "dialog"}));

  log.clear();
  TcxDirectoryEdit folder;
  folder.OnButtonClick = [&](TcxCustomFilenameEdit* sender, int) {
    EXPECT_EQ(sender, &folder);
    // The chosen folder is in the text already.
    EXPECT_EQ(folder.Directory(), "/tmp/x/");
    log.push_back("event");
  };
  folder.show();
  PressButton(folder);
  EXPECT_EQ(log, (std::vector<QString>{"dialog", "event"}));

  // Cancelled browsing still tells the event.
  log.clear();
  chooser.answer.reset();
  PressButton(folder);
  EXPECT_EQ(log, (std::vector<QString>{"dialog", "event"}));
  EXPECT_EQ(folder.Directory(), "/tmp/x/");
}

TEST(FileEditBoxes, FolderBrowsingStartsAtTheTextOrTheProgramsFolder) {
  TScriptedChooser chooser;
  TcxDirectoryEdit edit;
  edit.show();
  chooser.answer = "/srv/languages";
  PressButton(edit);
  ASSERT_EQ(chooser.folders.size(), 1u);
  // With no text to start from, browsing begins in the folder of the running program.
  EXPECT_EQ(chooser.folders[0].directory, QCoreApplication::applicationDirPath());
  EXPECT_EQ(chooser.folders[0].title, "Browse");
  EXPECT_EQ(chooser.folders[0].root, "");  // the whole file system
  // The edit adds a closing slash to the chosen folder, and the next request below goes out
  // without it. The root "/" stays a single slash.
  EXPECT_EQ(edit.Directory(), "/srv/languages/");

  edit.Title = "Language folder";
  chooser.answer = "/";
  PressButton(edit);
  ASSERT_EQ(chooser.folders.size(), 2u);
  EXPECT_EQ(chooser.folders[1].directory, "/srv/languages");
  EXPECT_EQ(chooser.folders[1].title, "Language folder");
  EXPECT_EQ(edit.Directory(), "/");
}

TEST(FileEditBoxes, BrowserStatusLineAndEvents) {
  // The length adds up as 1 for the slash, 7 * 10 for the repeated part and 9 for the last name,
  // 80 in all.
  const QString eighty = "/" + QString("abcdefghi/").repeated(7) + "123456789";
  ASSERT_EQ(eighty.size(), 80);
  // Spaces are trimmed at both ends, and a text over 50 characters is cut to its first 50 plus
  // "...". Exactly 50 characters stay whole.
  EXPECT_EQ(TcxBrowseFolder::StatusText(eighty), eighty.left(50) + "...");
  EXPECT_EQ(TcxBrowseFolder::StatusText("  /home/ann  "), "/home/ann");
  EXPECT_EQ(TcxBrowseFolder::StatusText(eighty.left(50)), eighty.left(50));

  TScriptedChooser chooser;
  // The leading spaces tell the two outputs apart: OnDirChanged gets the path as it came, the
  // status line gets it trimmed and cut. The empty path tests the flag of the answer, which
  // becomes false.
  chooser.selections = {"  " + eighty, "/home", ""};
  chooser.answer = "/home";
  TcxBrowseFolder browser;
  std::vector<QString> events;
  browser.OnInitialized = [&](TcxBrowseFolder* sender) {
    EXPECT_EQ(sender, &browser);
    events.push_back("initialized");
  };
  browser.OnDirChanged = [&](TcxBrowseFolder*, const QString& directory) {
    events.push_back(directory);
  };
  browser.Directory = "/var/lib/";
  EXPECT_TRUE(browser.Execute());
  EXPECT_EQ(browser.Directory, "/home/");
  EXPECT_EQ(chooser.folders[0].directory, "/var/lib");
  EXPECT_EQ(events, (std::vector<QString>{"initialized", "  " + eighty, "/home", ""}));
  EXPECT_EQ(chooser.statuses, (std::vector<std::pair<QString, bool>>{
                                  {eighty.left(50) + "...", true}, {"/home", true}, {"", false}}));

  // Without the path in the status line; cancelled keeps the directory.
  chooser.statuses.clear();
  chooser.answer.reset();
  browser.PathInStatus = false;
  EXPECT_FALSE(browser.Execute());
  EXPECT_EQ(browser.Directory, "/home/");
  // Entry 1 belongs to "/home". Its text is now empty but its flag is still true, so the flag
  // follows the path and not the status text.
  EXPECT_EQ(chooser.statuses[1], (std::pair<QString, bool>{"", true}));
}

// A text equal to the object name is dropped the first time the edit is shown. Hiding and showing
// it again must not clear it, or a user's text could vanish.
TEST(FileEditBoxes, TextEqualToItsNameIsClearedWhenShown) {
  TcxFilenameEdit named;
  named.setObjectName("edKeyFile");
  named.setText("edKeyFile");
  TcxDirectoryEdit other;
  other.setObjectName("edFolder");
  other.setText("/srv");
  named.show();
  other.show();
  EXPECT_EQ(named.text(), "");
  EXPECT_EQ(other.text(), "/srv");
  named.setText("edKeyFile");  // later on it is an ordinary text
  named.hide();
  named.show();
  EXPECT_EQ(named.text(), "edKeyFile");
}

TEST(FileEditBoxes, AssignCopiesTheDialogSettingsNotTheText) {
  TcxFilenameEdit source;
  source.SetKind(TFileDialogKind::fdSave);
  source.Filter = "Excel (*.xls)|*.xls";
  source.InitialDir = "/srv";
  source.DefaultExt = "xls";
  source.Title = "Export";
  source.Options = {TOpenOption::ofOverwritePrompt};
  source.setText("/srv/a.xls");
  TcxFilenameEdit target;
  // A text of its own lets the last check tell "left alone" from "copied".
  target.setText("mine");
  target.Assign(source);
  EXPECT_EQ(target.Kind(), TFileDialogKind::fdSave);
  EXPECT_EQ(target.Filter, source.Filter);
  EXPECT_EQ(target.InitialDir, "/srv");
  EXPECT_EQ(target.DefaultExt, "xls");
  EXPECT_EQ(target.Title, "Export");
  EXPECT_EQ(target.Options, source.Options);
  EXPECT_EQ(target.text(), "mine");
}

TEST(FileEditBoxes, ChangeEventFollowsTheText) {
  TScriptedChooser chooser;
  TcxFilenameEdit edit;
  int changes = 0;
  edit.OnChange = [&](TcxCustomFilenameEdit* sender) {
    EXPECT_EQ(sender, &edit);
    ++changes;
  };
  edit.show();
  QTest::keyClicks(&edit, "ab");
  chooser.answer = "/c";
  PressButton(edit);
  // Two typed characters make two changes, and the path from the dialog makes the third, so text
  // set by the button is reported as well.
  EXPECT_EQ(changes, 3);
}

// The filter is a list of description and masks separated by "|". Masks go into brackets with ";"
// turned into a space, so "Keys|id_*;*.pem" becomes "Keys (id_* *.pem)". Masks the description
// already shows are not added twice, and a description without masks gets "*".
TEST(FileEditBoxes, FiltersInQtForm) {
  const struct {
    const char* filter;
    QStringList expected;
  } cases[] = {
      {"MyDelvora templates (*.vkt)|*.vkt|All files (*.*)|*.*",
       {"MyDelvora templates (*.vkt)", "All files (*.*)"}},
      {"Keys|id_*;*.pem", {"Keys (id_* *.pem)"}},
      {"Everything", {"Everything (*)"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(NameFilters(c.filter), c.expected) << c.filter;
}

}  // namespace
}  // namespace dv
