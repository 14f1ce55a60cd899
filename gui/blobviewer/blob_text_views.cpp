// The BLOB viewer's rich text and HTML views, which load nothing from outside the value.
#include "gui/blobviewer/blob_text_views.h"

#include <QImage>
#include <QTextCharFormat>
#include <QTextCursor>
#include <string_view>

#include "gui/blobviewer/rtf_text_document.h"
#include "platform/rtf_reader.h"

namespace dv {

namespace {
QImage BlankPicture() {
  QImage blank(1, 1, QImage::Format_ARGB32);
  blank.fill(Qt::transparent);
  return blank;
}
}  // namespace

TBlobTextDocument::TBlobTextDocument(QObject* parent) : QTextDocument(parent) {}

QVariant TBlobTextDocument::loadResource(int type, const QUrl& name) {
  requested_.append(name);
  // Only what the value carries in itself; the base would read local files and ask the view.
  if (name.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) == 0) {
    const QVariant embedded = QTextDocument::loadResource(type, name);
    if (!embedded.isNull()) return embedded;
  }
  // A picture that is not there gets a blank one: given nothing, Qt's image handler would load
  // the name itself as a local file.
  if (type == QTextDocument::ImageResource) return BlankPicture();
  return {};
}

TBlobRichEdit::TBlobRichEdit(QWidget* parent) : QTextEdit(parent) {
  setDocument(new TBlobTextDocument(this));
  setReadOnly(true);
  setLineWrapMode(QTextEdit::NoWrap);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

void TBlobRichEdit::LoadValue(const QByteArray& bytes, const QString& text) {
  const std::string_view value(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  // The formats of a value shown before stay with the view's cursor: none for the next.
  setCurrentCharFormat(QTextCharFormat());
  if (LooksLikeRtf(value)) {
    LoadRtfDocument(*document(), value);
    moveCursor(QTextCursor::Start);
  } else {
    setPlainText(text);
  }
}

QVariant TBlobRichEdit::loadResource(int, const QUrl&) {
  return {};
}

TBlobHtmlBrowser::TBlobHtmlBrowser(QWidget* parent) : QTextBrowser(parent) {
  setDocument(new TBlobTextDocument(this));
  setOpenLinks(false);
  setOpenExternalLinks(false);
}

void TBlobHtmlBrowser::LoadHtml(const QString& html) {
  setHtml(html);
}

QVariant TBlobHtmlBrowser::loadResource(int, const QUrl&) {
  return {};
}

}  // namespace dv
