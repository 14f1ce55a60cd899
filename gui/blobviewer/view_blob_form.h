// The BLOB viewer (fmViewBlob): a modal window that shows one BLOB value of a result row as
// hexadecimal bytes, plain text, rich text, a picture, an HTML page or a media clip, and can
// switch to any other BLOB value of the same row, of either side.
//
// Calling order: the results view calls ShowBlobViewer with the row's two collections (either
// may be nullptr) and the clicked item, which must belong to one of them; the collections and
// items belong to the caller and must outlive the call. The viewer never reads the database.
//
// The value is also written to "blobview.tmp" in the engine's private temporary folder
// (TBlobTempFile) for the HTML and multimedia pages, which rename it to ".html" and ".mpg"; the
// file goes with the next value and with the viewer. The HTML and rich edit pages show the
// value's own bytes and load nothing it refers to (TBlobTextDocument); the rich edit page shows
// an RTF value as rich text and any other value, HTML included, as plain text.
//
// GUI thread only.
#pragma once

#include <QByteArray>
#include <QDialog>
#include <QString>
#include <memory>
#include <string>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QStatusBar;
class QTabWidget;
class QWidget;

namespace dv {

class IBlobMediaPlayer;
class TBlobCollection;
class TBlobHexView;
class TBlobHtmlBrowser;
class TBlobItem;
class TBlobRichEdit;
class TBlobTempFile;
class TcxTreeListComboBox;

class TViewBlobForm : public QDialog {
  Q_OBJECT

 public:
  // Pages of pc in their order.
  enum TBlobPage { kHexPage, kTextPage, kRichEditPage, kImagePage, kHtmlPage, kMediaPage };

  // Fills the choice of values (a "Source" node with source_blobs' items, then a "Target" node
  // with target_blobs' items; a nullptr collection gets no node) and shows item on the first
  // page. temp_folder: the comparison engine's private temporary folder (TDataCompare::
  // TempFolder). EFileError when the value cannot be written to the temporary file: the viewer
  // is not to be shown then.
  TViewBlobForm(QWidget* owner, const TBlobCollection* source_blobs,
                const TBlobCollection* target_blobs, const TBlobItem* item,
                const std::string& temp_folder);
  ~TViewBlobForm() override;

  // Makes bytes (an item's, not owned) the current value: closes the media clip, writes the
  // temporary file anew and loads the hexadecimal page.
  void SetBlob(const QByteArray* bytes);
  // Shows the current value on page (a TBlobPage) and names the page in the status bar.
  void pcPageChanging(int page);
  // Shows the picture in bytes (BMP, ICO, JPEG, GIF, PNG, WMF or EMF) in image; anything else
  // leaves it empty.
  static void LoadPicture(QLabel* image, const QByteArray& bytes);

  // The chosen value's item; nullptr before the first choice.
  const TBlobItem* CurrentItem() const { return current_item_; }
  // The media player of the multimedia page; nullptr before the page is first shown.
  const IBlobMediaPlayer* Player() const { return media_player_.get(); }
  // The temporary file's current name; empty before the first value.
  QString TempFileName() const;

  QLabel* laLogDescr;
  TcxTreeListComboBox* tlcbNames;
  QTabWidget* pc;
  QWidget* tsHex;
  QWidget* tsText;
  QWidget* tsRichEdit;
  QWidget* tsImage;
  QWidget* tsHtml;
  QWidget* tsMedia;
  TBlobHexView* HexEditor;
  QPlainTextEdit* Memo;
  TBlobRichEdit* Editor;
  QScrollArea* sbImage;
  QLabel* BlobImage;
  TBlobHtmlBrowser* BlobBrowser;
  QWidget* paDisplay;
  QLabel* laMediaState;
  // Beside the buttons once Play found no sound output.
  QLabel* laNoAudio;
  QPushButton* buPlay;
  QPushButton* buPause;
  QPushButton* buStop;
  QStatusBar* StatusBar;
  QLabel* StatusPanel;

 protected:
  void showEvent(QShowEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;

 private:
  void AddSide(const QString& caption, const TBlobCollection* blobs, const TBlobItem* item);
  // SetBlob with the chosen node's item, then pcPageChanging for the active page.
  void tlcbNamesPropertiesEditValueChanged();
  void ShowMedia();
  IBlobMediaPlayer* MediaPlayer();
  // Plays the clip; says so when there is no sound output to play it on.
  void buPlayClick();

  std::unique_ptr<TBlobTempFile> temp_file_;
  std::unique_ptr<IBlobMediaPlayer> media_player_;
  const QByteArray* current_stream_ = nullptr;
  const TBlobItem* current_item_ = nullptr;
  bool shown_once_ = false;
};

// Builds the viewer, shows it modally and frees it. An error while it is built (no private
// temporary folder, a file that cannot be written) is shown as an error message instead and
// gives false.
bool ShowBlobViewer(QWidget* owner, const TBlobCollection* source_blobs,
                    const TBlobCollection* target_blobs, const TBlobItem* item,
                    const std::string& temp_folder);

}  // namespace dv
