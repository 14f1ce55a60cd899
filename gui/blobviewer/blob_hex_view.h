// The hexadecimal page of the BLOB viewer: a read-only view of a value's bytes, 16 bytes a line,
// each line the offset in hexadecimal and ":", the 16 bytes as two hexadecimal digits each, and
// the bytes as characters (printable ASCII as they are, every other byte as ".").
//
//   00000000: 48 65 6C 6C 6F 00 0A                             Hello..
//
// GUI thread only.
#pragma once

#include <QByteArray>
#include <QPlainTextEdit>
#include <QString>

namespace dv {

// The lines of the view for bytes, joined by "\n" (no line after the last; empty for no bytes).
QString BlobHexText(const QByteArray& bytes);

class TBlobHexView : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit TBlobHexView(QWidget* parent = nullptr);

  // Shows bytes from the first line.
  void LoadFromBytes(const QByteArray& bytes);
};

}  // namespace dv
