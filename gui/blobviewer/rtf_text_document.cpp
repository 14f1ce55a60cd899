// The RTF reader's paragraphs and runs as the blocks and fragments of a QTextDocument.
#include "gui/blobviewer/rtf_text_document.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include "platform/rtf_reader.h"

namespace dv {

namespace {

QColor ToQColor(const TRtfColor& color) {
  return QColor(color.red, color.green, color.blue);
}

QTextCharFormat CharFormat(const TRtfCharFormat& format) {
  QTextCharFormat qt_format;
  // Weight, italic, underline and strike-out are set even when they are off, so each run states
  // its own and takes none over from the text before it.
  qt_format.setFontWeight(format.bold ? QFont::Bold : QFont::Normal);
  qt_format.setFontItalic(format.italic);
  qt_format.setFontUnderline(format.underline);
  qt_format.setFontStrikeOut(format.strike);
  if (!format.font_name.empty())
    qt_format.setFontFamilies({QString::fromStdU16String(format.font_name)});
  // The size is in half points: 21 gives 10.5 points. Dividing by 2 instead of 2.0 would lose the
  // half.
  qt_format.setFontPointSize(format.half_points / 2.0);
  if (format.foreground) qt_format.setForeground(ToQColor(*format.foreground));
  if (format.background) qt_format.setBackground(ToQColor(*format.background));
  return qt_format;
}

}  // namespace

void LoadRtfDocument(QTextDocument& document, std::string_view bytes) {
  const TRtfText text = ReadRtf(bytes);
  document.clear();
  QTextCursor cursor(&document);
  // The edit block joins all insertions into one change, so the document is not laid out again
  // after each run.
  cursor.beginEditBlock();
  bool first = true;
  for (const TRtfParagraph& paragraph : text.paragraphs) {
    // A cleared document still has one empty block, which takes the first paragraph. Three
    // paragraphs need two new blocks; a third would leave an empty line at the top.
    if (!first) cursor.insertBlock();
    first = false;
    for (const TRtfRun& run : paragraph.runs)
      cursor.insertText(QString::fromStdU16String(run.text), CharFormat(run.format));
  }
  cursor.endEditBlock();
}

}  // namespace dv
