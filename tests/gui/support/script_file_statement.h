// The statement that begins on a line of the engine's script file, read as a user reads the
// file: for the tests that check the line a run's note names.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <cstdint>

#include "compare/engine/data_compare.h"

namespace dv::test {

// The statement that begins on that line of the engine's script file (from 1): its lines up to
// the one that ends it, joined by blanks. Empty when there is no script file or no such line.
inline QString ScriptFileStatementAt(TDataCompare& engine, std::int64_t line) {
  if (!engine.Script()) return {};
  QFile file(QString::fromStdString(engine.Script()->FileName()));
  if (!file.open(QIODevice::ReadOnly)) return {};
  QByteArray bytes = file.readAll();
  QString text;
  if (bytes.startsWith("\xFF\xFE")) {
    bytes.remove(0, 2);
    text =
        QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
  } else {
    text = QString::fromUtf8(bytes);
  }
  const QStringList lines = text.split('\n');
  QString statement;
  for (qsizetype i = line - 1; i >= 0 && i < lines.size(); ++i) {
    statement += (statement.isEmpty() ? "" : " ") + lines[i].trimmed();
    if (statement.endsWith(';')) break;
  }
  return statement;
}

}  // namespace dv::test
