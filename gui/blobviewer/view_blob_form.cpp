// TViewBlobForm: the BLOB viewer.
#include "gui/blobviewer/view_blob_form.h"

#include <QBuffer>
#include <QFont>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QStringDecoder>
#include <QStyle>
#include <QTabWidget>
#include <QTreeWidgetItem>
#include <QVBoxLayout>
#include <exception>

#include "baseapp/lang_strings.h"
#include "gui/blobviewer/blob_collection.h"
#include "gui/blobviewer/blob_hex_view.h"
#include "gui/blobviewer/blob_media_player.h"
#include "gui/blobviewer/blob_metafile_picture.h"
#include "gui/blobviewer/blob_temp_file.h"
#include "gui/blobviewer/blob_text_views.h"
#include "gui/controls/tree_list_combo_box.h"
#include "gui/dialogs/help_topics.h"
#include "gui/dialogs/message_dialogs.h"
#include "gui/lang_text.h"
#include "gui/localization/form_localizer.h"
#include "gui/qt_text.h"

namespace dv {

namespace {
constexpr int kHelpTopic = 2141;
// The data role under which a tree node keeps the address of its TBlobItem: AddSide writes it and
// NodeItem reads it.
constexpr int kItemRole = Qt::UserRole + 1;

// Gives null for no node and also for a side's heading, which has no data under the role and so
// reads as 0. Callers use null as the sign that a node is not a value.
const TBlobItem* NodeItem(const QTreeWidgetItem* node) {
  if (!node) return nullptr;
  return reinterpret_cast<const TBlobItem*>(node->data(0, kItemRole).value<quintptr>());
}

// The value as lines of text: UTF-8 when it is valid UTF-8, else one character per byte.
QString PlainText(const QByteArray& bytes) {
  // Stateless makes a sequence cut off at the end of the value count as an error, instead of being
  // held back for a next call that never comes.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // The decoding happens in the conversion to QString. With auto in its place it would not have
  // run yet when hasError is asked. A lone byte E9 is not valid UTF-8, so it is read again as
  // Latin-1 and shows as é.
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) text = QString::fromLatin1(bytes);
  return text;
}

// The page caption without its first accelerator mark.
QString WithoutAccelerator(QString caption) {
  // The mark may stand anywhere in the caption: "He&xadecimal" becomes "Hexadecimal". A caption
  // without a mark stays as it is.
  const qsizetype mark = caption.indexOf(QLatin1Char('&'));
  if (mark >= 0) caption.remove(mark, 1);
  return caption;
}

QWidget* MakePage(QTabWidget* pc, const char* name, const char* caption) {
  auto* page = new QWidget(pc);
  page->setObjectName(name);
  pc->addTab(page, caption);
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  return page;
}
}  // namespace

// The constructor loads the chosen value and so writes the temporary file, which can throw;
// ShowBlobViewer catches that. The form keeps pointers into both collections without owning them,
// so they must outlive it.
TViewBlobForm::TViewBlobForm(QWidget* owner, const TBlobCollection* source_blobs,
                             const TBlobCollection* target_blobs, const TBlobItem* item,
                             const std::string& temp_folder)
    : QDialog(owner), temp_file_(std::make_unique<TBlobTempFile>(temp_folder)) {
  setObjectName("fmViewBlob");
  setWindowTitle("Blob viewer");
  setSizeGripEnabled(true);

  laLogDescr = new QLabel("Blob viewer", this);
  laLogDescr->setObjectName("laLogDescr");
  laLogDescr->setAlignment(Qt::AlignCenter);
  QFont bold = laLogDescr->font();
  bold.setBold(true);
  laLogDescr->setFont(bold);
  // A label does not paint its own background by default; without this the Window colour set below
  // would not show.
  laLogDescr->setAutoFillBackground(true);
  QPalette header = laLogDescr->palette();
  header.setColor(QPalette::Window, header.color(QPalette::Dark));
  header.setColor(QPalette::WindowText, Qt::white);
  laLogDescr->setPalette(header);
  laLogDescr->setMinimumHeight(laLogDescr->fontMetrics().height() + 6);

  tlcbNames = new TcxTreeListComboBox(this);
  tlcbNames->setObjectName("tlcbNames");

  pc = new QTabWidget(this);
  pc->setObjectName("pc");
  // The order of these calls gives the pages their tab indexes, and pcPageChanging picks the page
  // by index. A page added or moved here must agree with the page constants.
  tsHex = MakePage(pc, "tsHex", "He&xadecimal");
  tsText = MakePage(pc, "tsText", "&Text");
  tsRichEdit = MakePage(pc, "tsRichEdit", "&Rich edit");
  tsImage = MakePage(pc, "tsImage", "&Image");
  tsHtml = MakePage(pc, "tsHtml", "&Html");
  tsMedia = MakePage(pc, "tsMedia", "&Multimedia");

  HexEditor = new TBlobHexView(tsHex);
  HexEditor->setObjectName("HexEditor");
  tsHex->layout()->addWidget(HexEditor);

  Memo = new QPlainTextEdit(tsText);
  Memo->setObjectName("Memo");
  Memo->setReadOnly(true);
  Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  tsText->layout()->addWidget(Memo);

  Editor = new TBlobRichEdit(tsRichEdit);
  Editor->setObjectName("Editor");
  tsRichEdit->layout()->addWidget(Editor);

  sbImage = new QScrollArea(tsImage);
  sbImage->setObjectName("sbImage");
  // The label keeps the size LoadPicture gives it, and the scroll area shows bars for a larger
  // picture instead of fitting the label to the view.
  sbImage->setWidgetResizable(false);
  BlobImage = new QLabel;
  BlobImage->setObjectName("BlobImage");
  sbImage->setWidget(BlobImage);
  tsImage->layout()->addWidget(sbImage);

  BlobBrowser = new TBlobHtmlBrowser(tsHtml);
  BlobBrowser->setObjectName("BlobBrowser");
  tsHtml->layout()->addWidget(BlobBrowser);

  paDisplay = new QWidget(tsMedia);
  paDisplay->setObjectName("paDisplay");
  // Qt Multimedia's player adds its video widget to this layout, so the message label and the
  // video share the panel.
  auto* display_layout = new QVBoxLayout(paDisplay);
  laMediaState = new QLabel(paDisplay);
  laMediaState->setObjectName("laMediaState");
  laMediaState->setAlignment(Qt::AlignCenter);
  laMediaState->setWordWrap(true);
  laMediaState->hide();
  display_layout->addWidget(laMediaState);
  auto* media_buttons = new QHBoxLayout;
  media_buttons->setContentsMargins(6, 6, 6, 6);
  buPlay = new QPushButton("Play", tsMedia);
  buPlay->setObjectName("buPlay");
  buPause = new QPushButton("Pause", tsMedia);
  buPause->setObjectName("buPause");
  buStop = new QPushButton("Stop", tsMedia);
  buStop->setObjectName("buStop");
  media_buttons->addWidget(buPlay);
  media_buttons->addWidget(buPause);
  media_buttons->addWidget(buStop);
  // Said once Play finds no sound output on the computer.
  laNoAudio = new QLabel(
      QStringLiteral("No audio output is available on this computer: the sound cannot be played."),
      tsMedia);
  laNoAudio->setObjectName("laNoAudio");
  laNoAudio->setWordWrap(true);
  // The note never takes more height than its lines, and its room is kept while it is hidden:
  // when Play shows it, the picture and the buttons stay where they are.
  QSizePolicy note_policy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  note_policy.setHeightForWidth(true);
  note_policy.setRetainSizeWhenHidden(true);
  laNoAudio->setSizePolicy(note_policy);
  laNoAudio->hide();
  media_buttons->addWidget(laNoAudio, 1);
  media_buttons->addStretch();
  // The picture takes the page's room; the buttons stay below it.
  static_cast<QVBoxLayout*>(tsMedia->layout())->addWidget(paDisplay, 1);
  static_cast<QVBoxLayout*>(tsMedia->layout())->addLayout(media_buttons);
  connect(buPlay, &QPushButton::clicked, this, [this] { buPlayClick(); });
  connect(buPause, &QPushButton::clicked, this, [this] { MediaPlayer()->Pause(); });
  connect(buStop, &QPushButton::clicked, this, [this] { MediaPlayer()->Stop(); });

  StatusBar = new QStatusBar(this);
  StatusBar->setObjectName("StatusBar");
  StatusBar->setSizeGripEnabled(false);
  StatusPanel = new QLabel(StatusBar);
  StatusPanel->setObjectName("StatusPanel");
  StatusPanel->setMinimumWidth(50);
  StatusBar->addWidget(StatusPanel);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  layout->addWidget(laLogDescr);
  auto* names = new QHBoxLayout;
  names->setContentsMargins(6, 0, 6, 0);
  names->addWidget(tlcbNames);
  layout->addLayout(names);
  layout->addWidget(pc, 1);
  layout->addWidget(StatusBar);
  resize(640, 480);

  // The choice of values; the chosen value is loaded once the tree is complete.
  pc->setCurrentIndex(kHexPage);
  TcxTreeListComboBoxProperties& properties = tlcbNames->Properties();
  // The headings of the two sides carry no item and cannot be chosen; only the values below them
  // can.
  properties.OnCanSelectNode = [](TcxTreeListComboBoxProperties*, QTreeWidgetItem* node,
                                  bool& allow) { allow = NodeItem(node) != nullptr; };
  // The path runs from the side's heading to the value, so a value named LOGO under Source adds
  // "Source.LOGO". A path of one step adds nothing.
  properties.OnGetDisplayText = [](TcxTreeListComboBoxProperties*, const QStringList& path,
                                   QString& text) {
    if (path.size() > 1) text += path[0] + QLatin1Char('.') + path[1];
  };
  tlcbNames->TreeList()->clear();
  if (source_blobs) AddSide(LangText("sBlobSource", "Source"), source_blobs, item);
  if (target_blobs) AddSide(LangText("sBlobTarget", "Target"), target_blobs, item);
  tlcbNames->TreeList()->expandAll();
  // The change signal is connected only below, so the node selected by AddSide has loaded nothing
  // yet and this call does it. An exception here leaves the constructor instead of being shown by
  // the handler.
  tlcbNamesPropertiesEditValueChanged();
  // From here on changes come from Qt's event loop, which exceptions must not pass through, so a
  // temporary file that cannot be written is reported on the spot.
  connect(tlcbNames, &TcxTreeListComboBox::EditValueChanged, this, [this] {
    try {
      tlcbNamesPropertiesEditValueChanged();
    } catch (const std::exception& error) {
      ErrorMessage(QString::fromUtf8(error.what()));
    }
  });
  // This is connected after the hexadecimal page was made current, so building the form does not
  // run the handler. The signal comes once the page has changed, and page is the new index.
  connect(pc, &QTabWidget::currentChanged, this, [this](int page) { pcPageChanging(page); });

  AttachFormLocalizer(this);
}

TViewBlobForm::~TViewBlobForm() {
  // The clip lets go of the file before it is deleted.
  media_player_.reset();
  temp_file_->Delete();
}

void TViewBlobForm::AddSide(const QString& caption, const TBlobCollection* blobs,
                            const TBlobItem* item) {
  const QStyle* look = style();
  auto* side = new QTreeWidgetItem(tlcbNames->TreeList(), QStringList(caption));
  side->setIcon(0, look->standardIcon(QStyle::SP_DirIcon));
  for (int i = 0; i < blobs->Count(); ++i) {
    const TBlobItem* value = blobs->Items(i);
    auto* node = new QTreeWidgetItem(side, QStringList(value->Name));
    node->setIcon(0, look->standardIcon(QStyle::SP_FileIcon));
    // Only the address is stored. The collection must keep the item in place for as long as the
    // tree can be used.
    node->setData(0, kItemRole, QVariant::fromValue(reinterpret_cast<quintptr>(value)));
    // Items are compared by address, not by name, so a value of the same name on the other side is
    // not selected. With a null item this selects nothing.
    if (value == item) tlcbNames->SelectNode(node);
  }
}

void TViewBlobForm::tlcbNamesPropertiesEditValueChanged() {
  const TBlobItem* item = NodeItem(tlcbNames->SelectedNode());
  // Without a chosen value the form keeps what it shows, as when both collections are empty or
  // item is in neither.
  if (!item) return;
  current_item_ = item;
  SetBlob(&item->Stream);
  // SetBlob fills only the hexadecimal page. Choosing another value does not change the tab, so no
  // signal comes and the current page has to be filled here.
  pcPageChanging(pc->currentIndex());
}

void TViewBlobForm::buPlayClick() {
  IBlobMediaPlayer* player = MediaPlayer();
  // Without a sound output the clip would play in silence, a sound without any sign at all.
  laNoAudio->setVisible(player->Available() && !player->HasAudioOutput());
  player->Play();
}

// Makes the player on the first call and returns the same one afterwards, so a viewer whose
// multimedia page is never visited makes none. The buttons are enabled or disabled once, at that
// moment, since Available is not asked again for them.
IBlobMediaPlayer* TViewBlobForm::MediaPlayer() {
  if (!media_player_) {
    media_player_ = CreateBlobMediaPlayer(paDisplay);
    // The callback uses the form's label. The destructor resets the player while the child widgets
    // still exist, so the player cannot call it later.
    media_player_->OnError = [this](const QString& message) {
      laMediaState->setText(message);
      laMediaState->show();
    };
    if (!media_player_->Available()) {
      laMediaState->setText(
          LangText("sBlobMediaUnavailable", "Playback is not available in this program."));
      laMediaState->show();
    }
    buPlay->setEnabled(media_player_->Available());
    buPause->setEnabled(media_player_->Available());
    buStop->setEnabled(media_player_->Available());
  }
  return media_player_.get();
}

void TViewBlobForm::SetBlob(const QByteArray* bytes) {
  // Closing comes first, so that the clip's file is no longer in use when it is deleted. The
  // member is tested directly because MediaPlayer() would make a player just to close it.
  if (media_player_) media_player_->Close();
  temp_file_->Delete();
  // The pointer is kept, not a copy of the bytes: the pages read the value through it on each
  // visit. Null means no value, and pcPageChanging then does nothing.
  current_stream_ = bytes;
  if (!bytes) return;
  // Each value starts again as blobview.tmp, whatever extension the one before ended with; the
  // HTML and multimedia pages rename it when they are visited.
  temp_file_->Write(bytes->constData(), static_cast<std::size_t>(bytes->size()));
  HexEditor->LoadFromBytes(*bytes);
}

void TViewBlobForm::pcPageChanging(int page) {
  if (!current_stream_) return;
  // Both text views are emptied on every change, so a long value is held as text by at most the
  // one being shown, and nothing of an earlier value stays behind.
  Memo->clear();
  Editor->clear();
  const QByteArray& bytes = *current_stream_;
  switch (page) {
    case kTextPage:
      Memo->setPlainText(PlainText(bytes));
      break;
    case kRichEditPage:
      Editor->LoadValue(bytes, PlainText(bytes));
      break;
    case kImagePage:
      LoadPicture(BlobImage, bytes);
      break;
    case kHtmlPage:
      // The page shows the value itself, whatever became of the rename.
      temp_file_->ChangeExtension(".html");
      BlobBrowser->LoadHtml(PlainText(bytes));
      break;
    case kMediaPage:
      ShowMedia();
      break;
    // The hexadecimal page ends here: SetBlob has already filled it, and it is not cleared above.
    default:
      break;
  }
  // QTabWidget reports -1 when it has no current page, and there is no caption to show then.
  if (page >= 0) StatusPanel->setText(WithoutAccelerator(pc->tabText(page)));
}

void TViewBlobForm::ShowMedia() {
  // A failed rename keeps the file under the name it has: the clip is always this value.
  temp_file_->ChangeExtension(".mpg");
  IBlobMediaPlayer* player = MediaPlayer();
  // An error of the clip before is hidden. When there is no playback at all, the note saying so
  // stays.
  if (player->Available()) laMediaState->hide();
  // The clip is closed and opened again on every visit, even for the same value, because the HTML
  // page may have renamed the file in between. It therefore starts from the beginning.
  player->Close();
  if (!temp_file_->FileName().empty()) player->Open(ToQ(temp_file_->FileName()));
}

void TViewBlobForm::LoadPicture(QLabel* image, const QByteArray& bytes) {
  // The old picture goes before the new one is read, so a value that is no picture leaves the page
  // empty, without scroll bars.
  image->clear();
  image->resize(0, 0);
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // The bytes alone decide the format. When no reader knows them the format is empty, which is not
  // in the list below, so the value goes to DrawMetafilePicture, which returns a null image for
  // anything but a metafile.
  reader.setDecideFormatFromContent(true);
  // The picture kinds the viewer shows; other readers (SVG and its references among them) are
  // not offered a value.
  static const QList<QByteArray> kKinds = {"bmp", "ico", "cur", "jpeg", "jpg", "gif", "png"};
  // Metafiles (WMF, EMF), which Qt does not read, are drawn by the metafile converters.
  const QImage picture =
      kKinds.contains(reader.format().toLower()) ? reader.read() : DrawMetafilePicture(bytes);
  if (picture.isNull()) return;
  image->setPixmap(QPixmap::fromImage(picture));
  // The scroll area does not resize its widget, so the label, set to 0 by 0 above, must take the
  // picture's size itself.
  image->adjustSize();
}

// The name changes as pages are visited, from .tmp to .html or .mpg, so it should be asked for
// when needed and not kept.
QString TViewBlobForm::TempFileName() const {
  return ToQ(temp_file_->FileName());
}

void TViewBlobForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Only the first showing goes to the hexadecimal page; a form hidden and shown again stays on
  // the page it had.
  if (shown_once_) return;
  shown_once_ = true;
  // Setting the index it already has sends no signal, so in that case the page handler is called
  // directly; without it the status panel would stay as it was.
  if (pc->currentIndex() != kHexPage)
    pc->setCurrentIndex(kHexPage);  // runs pcPageChanging
  else
    pcPageChanging(kHexPage);
}

void TViewBlobForm::keyReleaseEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F1) {
    ShowHelpTopic(kHelpTopic);
    return;
  }
  QDialog::keyReleaseEvent(event);
}

// False means the viewer could not be made and the reason has been shown; true means it was open
// and has been closed again. The call returns only after closing, so the collections have to last
// no longer than the call.
bool ShowBlobViewer(QWidget* owner, const TBlobCollection* source_blobs,
                    const TBlobCollection* target_blobs, const TBlobItem* item,
                    const std::string& temp_folder) {
  std::unique_ptr<TViewBlobForm> viewer;
  try {
    viewer = std::make_unique<TViewBlobForm>(owner, source_blobs, target_blobs, item, temp_folder);
  } catch (const std::exception& error) {
    ErrorMessage(QString::fromUtf8(error.what()));
    return false;
  }
  viewer->exec();
  return true;
}

}  // namespace dv
