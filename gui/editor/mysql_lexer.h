// The highlighting of MySQL statements in the SQL editor (TMySqlLexer): the SQL lexer of the
// editor kit set up for MySQL (MySQL's reserved words, "#" comments, backslash escapes in
// strings, backquoted identifiers), in a fixed-pitch font with the colours of a script editor.
#pragma once

#include <Qsci/qscilexersql.h>

namespace dv {

class TMySqlLexer : public QsciLexerSQL {
  Q_OBJECT

 public:
  explicit TMySqlLexer(QObject* parent = nullptr);

  // Set 1: MySQL's keywords; set 2: its built-in functions (lower case, blank-separated).
  const char* keywords(int set) const override;
};

}  // namespace dv
