// The BLOB viewer driven as the results view opens it: the values of a row's two sides, each
// kind of value on its page, the choice of another value, the temporary file through the pages,
// and HTML that tries to run scripts and to fetch pictures.
#include "gui/blobviewer/view_blob_form.h"

#include <Qsci/qscilexer.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QTreeWidget>
#include <memory>

#include "gui/blobviewer/blob_collection.h"
#include "gui/blobviewer/blob_hex_view.h"
#include "gui/blobviewer/blob_media_player.h"
#include "gui/blobviewer/blob_text_views.h"
#include "gui/controls/tree_list_combo_box.h"
#include "gui/dialogs/help_topics.h"
#include "gui/editor/editor_commands.h"
#include "gui/editor/sql_editor_memo.h"
#include "tests/gui/support/gui_test_kit.h"
#include "tests/support/rtf_samples.h"

namespace dv {
namespace {

// A picture of 40 x 30 pixels, red on the left half and blue on the right, saved as format.
QByteArray Picture(const char* format) {
  QImage image(40, 30, QImage::Format_RGB32);
  image.fill(Qt::blue);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 20; ++x) image.setPixel(x, y, qRgb(255, 0, 0));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, format)) << format;
  return bytes;
}

// A listening socket on loopback standing for a web server: whether anyone connected to it.
class TLoopbackListener {
 public:
  TLoopbackListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    port_ = ntohs(address.sin_port);
  }
  ~TLoopbackListener() {
    if (fd_ >= 0) ::close(fd_);
  }
  int Port() const { return port_; }
  bool Connected() const {
    const int client = ::accept(fd_, nullptr, nullptr);
    if (client < 0) return false;
    ::close(client);
    return true;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

QStringList Files(const QTemporaryDir& dir) {
  return QDir(dir.path()).entryList(QDir::Files | QDir::System | QDir::Hidden);
}

// A row whose source has four BLOB values and whose target has one, with the engine's kind of
// private temporary folder.
class ViewBlobFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    ::chmod(dir_.path().toLocal8Bit().constData(), 0700);
    photo_ = source_.AddBlob(1, Picture("JPEG"), "photo");
    logo_ = source_.AddBlob(2, Picture("PNG"), "logo");
    note_ = source_.AddBlob(4, "Ärger\nsecond line", "note");
    page_ = source_.AddBlob(
        5, "<html><body><h1>Price list</h1><p>Coffee <b>2.50</b></p></body></html>", "page");
    target_photo_ = target_.AddBlob(1, QByteArray("\x01\x02\x03", 3), "photo");
  }

  std::unique_ptr<TViewBlobForm> Open(const TBlobItem* item, bool with_target = true) {
    auto form = std::make_unique<TViewBlobForm>(nullptr, &source_, with_target ? &target_ : nullptr,
                                                item, Folder());
    form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    return form;
  }
  std::string Folder() const { return dir_.path().toStdString(); }
  QTreeWidgetItem* Node(TViewBlobForm& form, const QStringList& path) {
    return form.tlcbNames->FindNodeByPath(path);
  }

  QTemporaryDir dir_;
  TBlobCollection source_{cmptDifferent};
  TBlobCollection target_{cmptDifferent};
  TBlobItem* photo_;
  TBlobItem* logo_;
  TBlobItem* note_;
  TBlobItem* page_;
  TBlobItem* target_photo_;
};

TEST_F(ViewBlobFormTest, ShowsPicturesTextAndHtmlOnTheirPages) {
  // The other kinds a BLOB column commonly holds.
  TBlobItem* bitmap = source_.AddBlob(6, Picture("BMP"), "bitmap");
  TBlobItem* icon = source_.AddBlob(7, Picture("ICO"), "icon");
  for (TBlobItem* picture : {photo_, logo_, bitmap, icon}) {
    auto form = Open(picture);
    form->pc->setCurrentWidget(form->tsImage);
    const QPixmap shown = form->BlobImage->pixmap();
    ASSERT_EQ(shown.size(), QSize(40, 30)) << picture->Name.toStdString();
    EXPECT_EQ(form->BlobImage->size(), QSize(40, 30));
    const QImage pixels = shown.toImage();
    // JPEG is lossy: near the colours, away from the edge.
    EXPECT_GT(qRed(pixels.pixel(5, 15)), 200);
    EXPECT_LT(qBlue(pixels.pixel(5, 15)), 60);
    EXPECT_GT(qBlue(pixels.pixel(35, 15)), 200);
    EXPECT_LT(qRed(pixels.pixel(35, 15)), 60);
    EXPECT_EQ(form->StatusPanel->text(), "Image");
  }

  // One viewer at a time, as the modal viewer is shown.
  auto form = Open(note_);
  form->pc->setCurrentWidget(form->tsText);
  EXPECT_EQ(form->Memo->toPlainText(), QString::fromUtf8("Ärger\nsecond line"));
  EXPECT_EQ(form->StatusPanel->text(), "Text");
  form->pc->setCurrentWidget(form->tsImage);
  EXPECT_TRUE(form->BlobImage->pixmap().isNull()) << "a text is no picture";

  form.reset();
  form = Open(page_);
  form->pc->setCurrentWidget(form->tsHtml);
  EXPECT_EQ(form->BlobBrowser->toPlainText(), "Price list\nCoffee 2.50");
  EXPECT_EQ(form->StatusPanel->text(), "Html");
  // The rich edit page shows RTF as rich text; HTML is plain text there, as it is written.
  form->pc->setCurrentWidget(form->tsRichEdit);
  EXPECT_EQ(form->Editor->toPlainText(), QString::fromUtf8(page_->Stream));
  EXPECT_EQ(form->StatusPanel->text(), "Rich edit");
}

TEST_F(ViewBlobFormTest, OpensOnTheClickedValueNamedBySideAndField) {
  auto form = Open(target_photo_);
  EXPECT_EQ(form->tlcbNames->EditValue(), "Target.photo");
  EXPECT_EQ(form->CurrentItem(), target_photo_);
  EXPECT_EQ(form->pc->currentWidget(), form->tsHex);
  EXPECT_EQ(form->StatusPanel->text(), "Hexadecimal");
  EXPECT_EQ(form->HexEditor->toPlainText(), BlobHexText(target_photo_->Stream));

  // Another value of the row, of the other side.
  form->tlcbNames->SelectNode(Node(*form, {"Source", "note"}));
  EXPECT_EQ(form->tlcbNames->EditValue(), "Source.note");
  EXPECT_EQ(form->HexEditor->toPlainText(), BlobHexText(note_->Stream));
  // The side nodes carry no value and cannot be chosen; a value can, with the keyboard.
  QTest::mouseClick(form->tlcbNames, Qt::LeftButton);
  ASSERT_TRUE(form->tlcbNames->DroppedDown());
  form->tlcbNames->TreeList()->setCurrentItem(Node(*form, {"Target"}));
  QTest::keyClick(form->tlcbNames->TreeList(), Qt::Key_Return);
  EXPECT_EQ(form->tlcbNames->EditValue(), "Source.note");
  EXPECT_EQ(form->CurrentItem(), note_);
  form->tlcbNames->TreeList()->setCurrentItem(Node(*form, {"Source", "logo"}));
  QTest::keyClick(form->tlcbNames->TreeList(), Qt::Key_Return);
  EXPECT_EQ(form->tlcbNames->EditValue(), "Source.logo");
  EXPECT_EQ(form->CurrentItem(), logo_);

  // A row without target values shows only the source side.
  form.reset();
  form = Open(logo_, false);
  ASSERT_EQ(form->tlcbNames->TreeList()->topLevelItemCount(), 1);
  EXPECT_EQ(form->tlcbNames->TreeList()->topLevelItem(0)->text(0), "Source");
  EXPECT_EQ(form->tlcbNames->TreeList()->topLevelItem(0)->childCount(), 4);
  EXPECT_EQ(form->tlcbNames->EditValue(), "Source.logo");
}

TEST_F(ViewBlobFormTest, HtmlRunsNoScriptAndFetchesNothingItRefersTo) {
  // A web server on loopback that the page's pictures point at, and a picture file beside the
  // temporary file and elsewhere that a page could address.
  TLoopbackListener server;
  ASSERT_NE(server.Port(), 0);
  const QString remote = QString("http://127.0.0.1:%1/track.png").arg(server.Port());
  QTemporaryDir elsewhere;
  const QString local = elsewhere.filePath("private.png");
  {
    QFile file(local);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(Picture("PNG"));
  }
  {
    QFile file(dir_.filePath("beside.png"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(Picture("PNG"));
  }
  const QByteArray html =
      "<html><head><script>document.write('INJECTED');"
      "document.location='" +
      remote.toUtf8() +
      "';</script></head><body>"
      "<p>Visible</p>"
      "<img src=\"" +
      remote.toUtf8() +
      "\">"
      "<img src=\"" +
      QUrl::fromLocalFile(local).toEncoded() +
      "\">"
      "<img src=\"beside.png\">"
      "<img src=\"" +
      local.toUtf8() +
      "\">"
      "<a href=\"" +
      remote.toUtf8() +
      "\">link</a>"
      "</body></html>";
  TBlobItem* script_page = source_.AddBlob(9, html, "script_page");

  {
    auto form = Open(script_page);
    form->pc->setCurrentWidget(form->tsHtml);
    QTextEdit* view = form->BlobBrowser;
    // Lay out and draw the page: every picture is asked for now.
    view->document()->size();
    form->grab();
    QApplication::processEvents();
    const auto* document = static_cast<TBlobTextDocument*>(view->document());
    EXPECT_GE(document->RequestedResources().size(), 3);
    // Whatever stands in for a picture, it is not the file's picture (40 x 30).
    for (const QUrl& url : document->RequestedResources())
      EXPECT_NE(document->resource(QTextDocument::ImageResource, url).value<QImage>().size(),
                QSize(40, 30))
          << url.toString().toStdString();
    EXPECT_FALSE(view->toPlainText().contains("INJECTED"));
    EXPECT_FALSE(view->toPlainText().contains("document"));
    EXPECT_TRUE(view->toPlainText().contains("Visible"));
    EXPECT_FALSE(server.Connected());
  }

  // The rich edit page shows the page's markup as text and asks for nothing.
  {
    auto form = Open(script_page);
    form->pc->setCurrentWidget(form->tsRichEdit);
    form->Editor->document()->size();
    form->grab();
    QApplication::processEvents();
    EXPECT_EQ(form->Editor->toPlainText(), QString::fromUtf8(html));
    const auto* document = static_cast<TBlobTextDocument*>(form->Editor->document());
    EXPECT_TRUE(document->RequestedResources().isEmpty());
    EXPECT_FALSE(server.Connected());
  }

  // A click on the link goes nowhere.
  auto form = Open(script_page);
  form->pc->setCurrentWidget(form->tsHtml);
  form->BlobBrowser->setFocus();
  QSignalSpy clicked(form->BlobBrowser, &QTextBrowser::anchorClicked);
  QTest::keyClick(form->BlobBrowser, Qt::Key_Tab);
  QTest::keyClick(form->BlobBrowser, Qt::Key_Return);
  EXPECT_EQ(clicked.size(), 1);
  EXPECT_TRUE(form->BlobBrowser->source().isEmpty());
  EXPECT_TRUE(form->BlobBrowser->toPlainText().contains("Visible"));
  EXPECT_FALSE(server.Connected());
}

// The format of the first fragment of the rich edit page whose text holds piece.
QTextCharFormat FormatOf(const QTextDocument& document, const QString& piece) {
  for (QTextBlock block = document.begin(); block != document.end(); block = block.next())
    for (auto it = block.begin(); !it.atEnd(); ++it)
      if (it.fragment().text().contains(piece)) return it.fragment().charFormat();
  ADD_FAILURE() << "no fragment holds " << piece.toStdString();
  return {};
}

QString Family(const QTextCharFormat& format) {
  return format.fontFamilies().toStringList().value(0);
}

TEST_F(ViewBlobFormTest, TheRichEditPageShowsRtfWithItsTextAndFormats) {
  TBlobItem* written = source_.AddBlob(10, test::kLibreOfficeFormatsRtf, "letter");
  auto form = Open(written);
  form->pc->setCurrentWidget(form->tsRichEdit);
  const QTextDocument& document = *form->Editor->document();
  EXPECT_EQ(document.toRawText().toStdU16String(),
            QString::fromUtf8("Plain bold italic underlined struck\u2029"
                              "Mono 16\tred on yellow\u2029"
                              "\xC3\x84rger \xC3\xBC"
                              "ber \xC3\x96l \xE2\x82\xAC \xE2\x80\x93 "
                              "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 "
                              "\xCE\x93\xCE\xB5\xCE\xB9\xCE\xAC \xE6\xBC\xA2\xE5\xAD\x97"
                              "\xE2\x80\xA8second line a link")
                .toStdU16String());
  EXPECT_EQ(document.blockCount(), 3);
  EXPECT_EQ(FormatOf(document, "bold").fontWeight(), QFont::Bold);
  EXPECT_EQ(FormatOf(document, "Plain").fontWeight(), QFont::Normal);
  EXPECT_TRUE(FormatOf(document, "italic").fontItalic());
  EXPECT_FALSE(FormatOf(document, "bold").fontItalic());
  EXPECT_TRUE(FormatOf(document, "underlined").fontUnderline());
  EXPECT_TRUE(FormatOf(document, "struck").fontStrikeOut());
  EXPECT_FALSE(FormatOf(document, "underlined").fontStrikeOut());
  EXPECT_EQ(Family(FormatOf(document, "Plain")), "Liberation Serif");
  EXPECT_EQ(FormatOf(document, "Plain").fontPointSize(), 12.0);
  EXPECT_EQ(Family(FormatOf(document, "Mono 16")), "DejaVu Sans Mono");
  EXPECT_EQ(FormatOf(document, "Mono 16").fontPointSize(), 16.0);
  const QTextCharFormat red = FormatOf(document, "red on yellow");
  EXPECT_EQ(red.foreground().color(), QColor(0xC0, 0, 0));
  EXPECT_EQ(red.background().color(), QColor(0xFF, 0xFF, 0));
  EXPECT_FALSE(FormatOf(document, "Plain").hasProperty(QTextFormat::BackgroundBrush));
  EXPECT_TRUE(FormatOf(document, "a link").fontUnderline());
  EXPECT_EQ(FormatOf(document, "a link").foreground().color(), QColor(0, 0, 0x80));

  // Another value and back: the page follows the value.
  form->tlcbNames->SelectNode(Node(*form, {"Source", "note"}));
  EXPECT_EQ(form->Editor->toPlainText(), QString::fromUtf8("\xC3\x84rger\nsecond line"));
  // Without the formats the last RTF value left behind.
  const QTextCharFormat plain = FormatOf(*form->Editor->document(), "second");
  EXPECT_FALSE(plain.fontUnderline());
  EXPECT_FALSE(plain.hasProperty(QTextFormat::ForegroundBrush));
  EXPECT_FALSE(plain.hasProperty(QTextFormat::FontPointSize));
  form->tlcbNames->SelectNode(Node(*form, {"Source", "letter"}));
  EXPECT_EQ(FormatOf(*form->Editor->document(), "bold").fontWeight(), QFont::Bold);
}

TEST_F(ViewBlobFormTest, TheRichEditPageShowsTheEditorsCopyAsRtf) {
  TSQLUniMemo memo;
  memo.SetSqlHighlighting(true);
  memo.setText(QString::fromUtf8("SELECT '{caf\xC3\xA9}\\' FROM t;\r\nGO\tnow"));
  memo.selectAll();
  memo.ExecuteCommand(ecCopyAsRTF);
  const QMimeData* data = QApplication::clipboard()->mimeData();
  ASSERT_NE(data, nullptr);
  const QByteArray rtf = data->data("text/rtf");
  ASSERT_FALSE(rtf.isEmpty());
  TBlobItem* copied = source_.AddBlob(10, rtf, "copied");
  auto form = Open(copied);
  form->pc->setCurrentWidget(form->tsRichEdit);
  const QTextDocument& document = *form->Editor->document();
  EXPECT_EQ(form->Editor->toPlainText(),
            QString::fromUtf8("SELECT '{caf\xC3\xA9}\\' FROM t;\nGO\tnow"));
  // In the editor's colours and font.
  const QColor keyword = memo.lexer()->color(
      static_cast<int>(memo.SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, 0UL)));
  const QColor string = memo.lexer()->color(
      static_cast<int>(memo.SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, 8UL)));
  ASSERT_NE(keyword, string);
  EXPECT_EQ(FormatOf(document, "SELECT").foreground().color(), keyword);
  EXPECT_EQ(FormatOf(document, "caf").foreground().color(), string);
  EXPECT_EQ(Family(FormatOf(document, "SELECT")), memo.lexer()->defaultFont().family());
}

TEST_F(ViewBlobFormTest, AnRtfValueCutShortOrMalformedShowsWhatItHolds) {
  const QByteArray whole = test::kLibreOfficeFormatsRtf;
  // Cut in the middle of the second paragraph's red text.
  const QByteArray cut = whole.left(whole.indexOf("red on") + 3);
  TBlobItem* cut_value = source_.AddBlob(10, cut, "cut");
  source_.AddBlob(
      11, QByteArray("{\\rtf1{\\fonttbl{\\f0 A;}}\\b\\'zz x\\u99999999999 {{{\\bin99999 y"),
      "broken");
  auto form = Open(cut_value);
  form->pc->setCurrentWidget(form->tsRichEdit);
  EXPECT_EQ(form->Editor->toPlainText(), "Plain bold italic underlined struck\nMono 16\tred");
  EXPECT_EQ(FormatOf(*form->Editor->document(), "red").foreground().color(), QColor(0xC0, 0, 0));
  form->tlcbNames->SelectNode(Node(*form, {"Source", "broken"}));
  EXPECT_EQ(form->Editor->toPlainText(), "zz x");
  EXPECT_EQ(FormatOf(*form->Editor->document(), "zz").fontWeight(), QFont::Bold);
  EXPECT_EQ(form->StatusPanel->text(), "Rich edit");
}

TEST_F(ViewBlobFormTest, TheTemporaryFileFollowsThePagesAndGoesWithTheViewer) {
  // The file is what this test follows; Qt Multimedia's sound service would keep memory past
  // the end of the test program, which the leak checker reports.
  SetBlobMediaPlayerFactory([](QWidget*) { return std::make_unique<TUnavailableMediaPlayer>(); });
  {
    auto form = Open(photo_);
    EXPECT_EQ(Files(dir_), QStringList{"blobview.tmp"});
    EXPECT_EQ(form->TempFileName(), dir_.filePath("blobview.tmp"));
    form->pc->setCurrentWidget(form->tsHtml);
    EXPECT_EQ(Files(dir_), QStringList{"blobview.html"});
    form->pc->setCurrentWidget(form->tsMedia);
    EXPECT_EQ(Files(dir_), QStringList{"blobview.mpg"});
    EXPECT_EQ(form->TempFileName(), dir_.filePath("blobview.mpg"));
    EXPECT_FALSE(form->laMediaState->isHidden());

    // Another value: the old file goes, the new value is written under "blobview.tmp" and then
    // renamed for the page that is open.
    form->tlcbNames->SelectNode(Node(*form, {"Target", "photo"}));
    EXPECT_EQ(Files(dir_), QStringList{"blobview.mpg"});
    QFile file(dir_.filePath("blobview.mpg"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), target_photo_->Stream);
  }
  EXPECT_TRUE(Files(dir_).isEmpty());
  SetBlobMediaPlayerFactory({});
}

TEST_F(ViewBlobFormTest, AFailedRenameNeverShowsAFileLeftUnderTheNewName) {
  // A folder holds the HTML name, so the rename fails; the page still shows this value.
  ASSERT_TRUE(QDir(dir_.path()).mkpath("blobview.html/leftover"));
  auto form = Open(page_);
  form->pc->setCurrentWidget(form->tsHtml);
  EXPECT_EQ(form->TempFileName(), dir_.filePath("blobview.tmp"));
  EXPECT_EQ(form->BlobBrowser->toPlainText(), "Price list\nCoffee 2.50");
}

TEST_F(ViewBlobFormTest, EscapeClosesTheViewerAndAnUnusableFolderKeepsItShut) {
  test::AnswerModal([](QWidget* dialog) {
    EXPECT_EQ(dialog->objectName(), "fmViewBlob");
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(dialog, &press);
  });
  EXPECT_TRUE(ShowBlobViewer(nullptr, &source_, &target_, note_, Folder()));
  EXPECT_TRUE(test::ModalAnswered());
  EXPECT_TRUE(Files(dir_).isEmpty());

  ::chmod(dir_.path().toLocal8Bit().constData(), 0777);
  QString shown;
  test::AnswerModal([&](QWidget* dialog) {
    shown = dialog->objectName();
    test::ClickButton(dialog, "OK");
  });
  EXPECT_FALSE(ShowBlobViewer(nullptr, &source_, &target_, note_, Folder()));
  EXPECT_TRUE(test::ModalAnswered());
  EXPECT_EQ(shown, "fmMessage");
  EXPECT_TRUE(Files(dir_).isEmpty());
  ::chmod(dir_.path().toLocal8Bit().constData(), 0700);
}

// Keeps the help topics asked for instead of opening them.
class TRecordingHelpService : public IHelpService {
 public:
  void OpenTopic(const QString& address) override { addresses.push_back(address); }
  QStringList addresses;
};

TEST_F(ViewBlobFormTest, F1OpensTheViewersHelpTopic) {
  TRecordingHelpService help;
  SetHelpService(&help);
  auto form = Open(note_);
  form->pc->setCurrentWidget(form->tsText);
  form->Memo->setFocus();
  QTest::keyClick(form->Memo, Qt::Key_F1);
  SetHelpService(nullptr);
  EXPECT_EQ(help.addresses, QStringList{HelpTopicAddress(ApplicationHelpFile(), 2141)});
  EXPECT_TRUE(form->isVisible());
}

}  // namespace
}  // namespace dv
