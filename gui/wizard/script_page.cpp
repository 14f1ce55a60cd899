// Page 5 of the wizard window: the synchronization script editor and its toolbar.
#include "gui/wizard/script_page.h"

#include <Qsci/qsciscintilla.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QFontDatabase>
#include <QKeySequence>
#include <QLabel>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <string>

#include "baseapp/lang_strings.h"
#include "compare/engine/data_compare.h"
#include "gui/dialogs/file_choosers.h"
#include "gui/dialogs/message_dialogs.h"
#include "gui/editor/find_replace_dialog.h"
#include "gui/editor/sql_editor_memo.h"
#include "gui/lang_text.h"
#include "gui/preferences/wizard_options.h"
#include "gui/wizard/sync_progress.h"
#include "gui/wizard/wizard_host.h"
#include "platform/exceptions.h"
#include "platform/output_file.h"

namespace dv {

namespace {

// The hourglass for as long as the object lives.
class TWaitCursor {
 public:
  TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TWaitCursor() {
    if (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
  }
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;
};

// The script file's bytes from position 0, read through the engine's own stream (in one read:
// a script may be of hundreds of megabytes).
std::string ScriptBytes(TdvFileStream& script) {
  std::iostream& stream = script.Stream();
  stream.flush();
  stream.clear();
  stream.seekg(0, std::ios::end);
  const std::streamoff size = stream.tellg();
  stream.seekg(0);
  std::string bytes(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
  stream.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(stream.gcount(), 0)));
  stream.clear();
  return bytes;
}

// UTF-16LE bytes (a leading byte-order mark dropped) as text.
QString FromUtf16Le(const std::string& bytes) {
  std::size_t begin = 0;
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE)
    begin = 2;
  const std::size_t units = (bytes.size() - begin) / 2;
  QString text(static_cast<qsizetype>(units), Qt::Uninitialized);
  if constexpr (std::endian::native == std::endian::little) {
    // The units as they lie in the file are those of the text (a script may be of many
    // megabytes).
    if (units > 0) std::memcpy(text.data(), bytes.data() + begin, units * 2);
  } else {
    QChar* out = text.data();
    for (std::size_t i = 0; i < units; ++i) {
      const std::size_t at = begin + 2 * i;
      out[i] = QChar(static_cast<char16_t>(static_cast<unsigned char>(bytes[at]) |
                                           (static_cast<unsigned char>(bytes[at + 1]) << 8)));
    }
  }
  return text;
}

// Under the progress dialog the script goes into the editor in about this many pieces (whole
// lines of its UTF-8 text), of a megabyte at least: each piece costs the editor more than its
// own length, so that more pieces would slow the loading down more than they show.
constexpr qsizetype kScriptLoadPieces = 8;
constexpr qsizetype kScriptLoadMinPiece = 1 << 20;

// Text as UTF-16LE with the byte-order mark FF FE.
std::string ToUtf16LeWithBom(const QString& text) {
  std::string bytes("\xFF\xFE", 2);
  bytes.reserve(2 + static_cast<std::size_t>(text.size()) * 2);
  for (const QChar c : text) {
    bytes.push_back(static_cast<char>(c.unicode() & 0xFF));
    bytes.push_back(static_cast<char>(c.unicode() >> 8));
  }
  return bytes;
}

// Writes bytes to a new file beside file_name and renames it over that name, so that a failed
// write leaves what was there before; the file keeps its mode, a new one gets the umask's.
void WriteFileReplacing(const QString& file_name, const std::string& bytes) {
  const std::string target = QFile::encodeName(file_name).toStdString();
  const auto cannot = [&](const std::string& why) {
    throw EFileError("Cannot write file '" + target + "': " + why);
  };
  struct stat facts {};
  if (::lstat(target.c_str(), &facts) == 0 && !S_ISREG(facts.st_mode)) cannot("not a regular file");
  const std::string folder = QFile::encodeName(QFileInfo(file_name).absolutePath()).toStdString();
  std::string temp = folder + "/.dv_script_XXXXXX";
  const int fd = CreateOutputFileBeside(target, temp);
  if (fd < 0) cannot(std::strerror(errno));
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      cannot(std::strerror(error));
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    cannot(std::strerror(error));
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    cannot(std::strerror(error));
  }
}

QAction* AddButton(QToolBar* bar, const char* name, const QString& hint,
                   QStyle::StandardPixmap icon, const QKeySequence& keys = {}) {
  auto* action = bar->addAction(bar->style()->standardIcon(icon), hint);
  action->setObjectName(QString::fromLatin1(name));
  action->setToolTip(hint);
  if (!keys.isEmpty()) {
    action->setShortcut(keys);
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  }
  return action;
}

}  // namespace

QsciScintilla* CreateScriptEditor(QWidget* parent) {
  auto* editor = new TSQLUniMemo(parent);
  editor->setObjectName(QStringLiteral("meScript"));
  editor->setEolMode(QsciScintilla::EolWindows);
  editor->SetSqlHighlighting(true);
  editor->setTabWidth(4);
  editor->SetRightEdge(80);
  editor->SetMaxUndo(1000);
  return editor;
}

TScriptPage::TScriptPage(IWizardHost& host, QWidget* parent) : QWidget(parent), host_(host) {
  setObjectName(QStringLiteral("tsSyncScript"));
  laScriptDescr = new QLabel(QStringLiteral("Synchronization script"), this);
  laScriptDescr->setObjectName(QStringLiteral("laScriptDescr"));

  tbScript = new QToolBar(this);
  tbScript->setObjectName(QStringLiteral("tbScript"));
  tbScript->setIconSize(QSize(16, 16));
  bbSave = AddButton(tbScript, "bbSave", QStringLiteral("Save current changes"),
                     QStyle::SP_DialogSaveButton, QKeySequence(Qt::CTRL | Qt::Key_S));
  bbSaveAs = AddButton(tbScript, "bbSaveAs", QStringLiteral("Save as..."), QStyle::SP_DriveFDIcon,
                       QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
  tbScript->addSeparator();
  bbCopy = AddButton(tbScript, "bbCopy", QStringLiteral("Copy"), QStyle::SP_FileDialogDetailedView);
  bbCut = AddButton(tbScript, "bbCut", QStringLiteral("Cut"), QStyle::SP_DialogDiscardButton);
  bbPaste = AddButton(tbScript, "bbPaste", QStringLiteral("Paste"), QStyle::SP_DialogApplyButton);
  bbClearClipBrd = AddButton(tbScript, "bbClearClipBrd", QStringLiteral("Clear clipboard"),
                             QStyle::SP_TrashIcon);
  tbScript->addSeparator();
  bbFind = AddButton(tbScript, "bbFind", QStringLiteral("Find"), QStyle::SP_FileDialogContentsView,
                     QKeySequence(Qt::CTRL | Qt::Key_F));
  bbFindNext = AddButton(tbScript, "bbFindNext", QStringLiteral("Find next..."),
                         QStyle::SP_ArrowForward, QKeySequence(Qt::Key_F3));
  bbReplace = AddButton(tbScript, "bbReplace", QStringLiteral("Replace"), QStyle::SP_BrowserReload,
                        QKeySequence(Qt::CTRL | Qt::Key_R));

  meScript = CreateScriptEditor(this);
  // The keys work from the editor too.
  addActions(tbScript->actions());

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(laScriptDescr);
  layout->addWidget(tbScript);
  layout->addWidget(meScript, 1);

  bbSave->setEnabled(false);
  UpdateSelectionButtons();
  UpdateClipboardButtons();
  connect(QApplication::clipboard(), &QClipboard::dataChanged, this,
          [this] { clipboard_read_ = false; });

  connect(bbSave, &QAction::triggered, this, &TScriptPage::bbSaveClick);
  connect(bbSaveAs, &QAction::triggered, this, &TScriptPage::bbSaveAsClick);
  connect(bbCopy, &QAction::triggered, this, &TScriptPage::bbCopyClick);
  connect(bbCut, &QAction::triggered, this, &TScriptPage::bbCutClick);
  connect(bbPaste, &QAction::triggered, this, &TScriptPage::bbPasteClick);
  connect(bbClearClipBrd, &QAction::triggered, this, &TScriptPage::bbClearClipBrdClick);
  connect(bbFind, &QAction::triggered, this, &TScriptPage::bbFindClick);
  connect(bbFindNext, &QAction::triggered, this, &TScriptPage::bbFindNextClick);
  connect(bbReplace, &QAction::triggered, this, &TScriptPage::bbReplaceClick);
  // Edits since the script was made or saved enable Save; undoing them all disables it again.
  connect(meScript, &QsciScintilla::modificationChanged, this,
          [this](bool modified) { bbSave->setEnabled(modified); });
  connect(meScript, &QsciScintilla::selectionChanged, this, &TScriptPage::UpdateSelectionButtons);
}

void TScriptPage::LoadScript() {
  const TWaitCursor wait;
  TfmMultiThreadDialog* dialog = host_.ProgressDialog();
  if (dialog) {
    // A bar of its own, empty until the text's size is known.
    ProgressSetMax(dialog, 0);
    ProgressSetPosition(dialog, 0);
    ProgressSetAction(dialog, LangText("sScriptLoading", "Loading the script into the editor ..."));
  }
  TdvFileStream* script = host_.DataCompare().Script();
  kept_text_ = script ? FromUtf16Le(ScriptBytes(*script)) : QString();
  if (!dialog) {
    meScript->setText(kept_text_);
  } else {
    // Under the progress dialog (Next on the options page) the text goes in piece by piece, the
    // bar following it to its end, and the dialog's Cancel stops the loading.
    const QByteArray text = kept_text_.toUtf8();
    ProgressSetMax(dialog, text.size());
    meScript->clear();
    meScript->SendScintilla(QsciScintilla::SCI_SETUNDOCOLLECTION, 0UL);
    // Room for the whole text at once, not grown piece by piece.
    meScript->SendScintilla(QsciScintilla::SCI_ALLOCATE,
                            static_cast<unsigned long>(text.size() + 1));
    const qsizetype piece_size = std::max(kScriptLoadMinPiece, text.size() / kScriptLoadPieces + 1);
    for (qsizetype done = 0; done < text.size();) {
      qsizetype piece = std::min(piece_size, text.size() - done);
      if (done + piece < text.size()) {
        // Whole lines; within a line longer than a piece, whole characters.
        const qsizetype line_end = text.lastIndexOf('\n', done + piece - 1);
        if (line_end >= done) {
          piece = line_end + 1 - done;
        } else {
          while (piece > 1 && (static_cast<unsigned char>(text[done + piece]) & 0xC0) == 0x80)
            --piece;
        }
      }
      meScript->SendScintilla(QsciScintilla::SCI_APPENDTEXT, static_cast<unsigned long>(piece),
                              text.constData() + done);
      done += piece;
      ProgressSetPosition(dialog, done);
      QCoreApplication::processEvents();
      if (ProgressCancelled(dialog)) {
        meScript->clear();
        meScript->SendScintilla(QsciScintilla::SCI_SETUNDOCOLLECTION, 1UL);
        kept_text_.clear();
        TellScriptCreationAborted(host_);
        Abort();
      }
    }
    meScript->SendScintilla(QsciScintilla::SCI_SETUNDOCOLLECTION, 1UL);
  }
  // The loaded script is where undo ends and what edits are measured against.
  meScript->SendScintilla(QsciScintilla::SCI_EMPTYUNDOBUFFER);
  meScript->setModified(false);
  bbSave->setEnabled(false);
}

void TScriptPage::SaveScriptEdits() {
  const TWaitCursor wait;
  TDataCompare& engine = host_.DataCompare();
  TdvFileStream* script = engine.Script();
  if (!script) throw EDataCompare("Cannot assigned script");
  const QString text = meScript->text();
  const std::string bytes = ToUtf16LeWithBom(text);
  try {
    // The engine reads the file through the stream it made it with: that file is emptied and
    // rewritten (it lies in the engine's private folder). Its size proves that the name still
    // leads to it.
    std::iostream& stream = script->Stream();
    stream.flush();
    if (::truncate(script->FileName().c_str(), 0) != 0)
      throw EFileError("Cannot write file \"" + script->FileName() + "\": " + std::strerror(errno));
    if (script->Size() != 0)
      throw EFileError("Cannot write file \"" + script->FileName() + "\": it was replaced");
    stream.clear();
    stream.seekp(0);
    stream.seekg(0);
    script->Write(bytes.data(), bytes.size());
    stream.flush();
    if (!stream) throw EFileError("Error writing file \"" + script->FileName() + "\"");
  } catch (...) {
    // A script that is not whole never runs: the next Next on the options page makes it anew.
    engine.DropScript();
    host_.SetScriptChanged(true);
    throw;
  }
  kept_text_ = text;
  meScript->setModified(false);
  bbSave->setEnabled(false);
  // The run's numbers are those of the script as it now stands.
  engine.ScriptEdited();
}

bool TScriptPage::Skipped() const {
  return !host_.Options().GetLoadToScriptEditor();
}

void TScriptPage::Shown() {
  UpdateSelectionButtons();
}

void TScriptPage::Leave(TPageMove) {
  LeaveScriptPage();
}

void TScriptPage::LeaveScriptPage() {
  // Edits that were undone, or typed and deleted again, leave nothing to save.
  if (bbSave->isEnabled() && meScript->text() != kept_text_) {
    if (ConfirmMessage(LangText("sSaveScriptQ", "Script was been changed. Save script?"))) {
      SaveScriptEdits();
    } else {
      LoadScript();
    }
  }
  meScript->setModified(false);
  bbSave->setEnabled(false);
}

void TScriptPage::UpdateSelectionButtons() {
  const bool selected = meScript->hasSelectedText();
  bbCopy->setEnabled(selected);
  bbCut->setEnabled(selected);
}

void TScriptPage::UpdateClipboardButtons() {
  // Reading another program's clipboard waits for that program's answer (on X11 up to seconds
  // when it is busy): it is read once after each change of the clipboard, not on every tick.
  if (clipboard_read_) return;
  clipboard_read_ = true;
  const bool has_text = !QApplication::clipboard()->text().isEmpty();
  bbPaste->setEnabled(has_text);
  bbClearClipBrd->setEnabled(has_text);
}

void TScriptPage::bbSaveClick() {
  SaveScriptEdits();
}

void TScriptPage::bbSaveAsClick() {
  // What another program wrote into the script file while a run read it is no script of this
  // comparison's: it is saved nowhere (Next on the options page makes the script anew).
  const TDataCompare& engine = host_.DataCompare();
  if (engine.ScriptChangedSinceRun()) {
    ErrorMessage(QString::fromStdString(FormatLangString(
        "sScriptNotSavedReason", "The script was not saved: %s",
        {engine.ScriptChangedText()})));
    return;
  }
  TFileRequest request;
  request.kind = TFileDialogKind::fdSave;
  request.parent = this;
  request.filter = LangText("sSaveScriptDialogFilter", "SQL files (*.sql)|*.sql|All files|*.*");
  request.default_ext = QStringLiteral("sql");
  request.options.Include(TOpenOption::ofOverwritePrompt);
  const std::optional<QString> chosen = FileChooser().ChooseFile(request);
  if (!chosen || chosen->isEmpty()) return;
  TdvFileStream* script = host_.DataCompare().Script();
  if (!script) throw EDataCompare("Cannot assigned script");
  WriteFileReplacing(*chosen, ScriptBytes(*script));
}

void TScriptPage::bbCutClick() {
  meScript->cut();
}

void TScriptPage::bbCopyClick() {
  meScript->copy();
}

void TScriptPage::bbPasteClick() {
  meScript->paste();
}

void TScriptPage::bbClearClipBrdClick() {
  QApplication::clipboard()->clear();
  UpdateClipboardButtons();
}

void TScriptPage::ReportNotFound() {
  ReportTextNotFound(find_);
}

void TScriptPage::bbFindClick() {
  FindWithDialog(*meScript, find_, this);
}

void TScriptPage::bbFindNextClick() {
  FindNextInEditor(*meScript, find_, this);
}

void TScriptPage::bbReplaceClick() {
  TFindReplaceDialog dialog(TFindReplaceDialog::TMode::kReplace, find_, this);
  const int result = dialog.exec();
  if (result != QDialog::Accepted && result != TFindReplaceDialog::kReplaceAll) return;
  find_ = dialog.Options();
  if (result == TFindReplaceDialog::kReplaceAll) {
    if (ReplaceAllInEditor(*meScript, find_) == 0) ReportNotFound();
    return;
  }
  // One occurrence after another from the caret in the chosen direction, each asked about: Yes
  // replaces it, No passes over it, All replaces it and the rest, Cancel stops.
  if (!FindInEditor(*meScript, find_, false)) {
    ReportNotFound();
    return;
  }
  bool ask = true;
  do {
    if (ask) {
      const int answer = MessageDlgEx(
          QString::fromStdString(FormatLangString("sReplaceQuestion",
                                                  "Replace this occurence of '%s'?",
                                                  {find_.text.toStdString()})),
          TMsgDlgType::mtConfirmation,
          {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo, TMsgDlgBtn::mbAll, TMsgDlgBtn::mbCancel}, 0);
      if (answer == mrAll) {
        ask = false;
      } else if (answer == mrNo) {
        continue;
      } else if (answer != mrYes) {
        return;
      }
    }
    ReplaceSelectionInEditor(*meScript, find_);
  } while (FindInEditor(*meScript, find_, false));
}

}  // namespace dv
