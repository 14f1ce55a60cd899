// Fills a QTextDocument with an RTF document as the RTF reader reads it (platform/rtf_reader.h):
// one block per paragraph, one fragment per run with its character format (bold, italic,
// underline, strike-out, the font's family and size, the text and background colours). A line
// break within a paragraph stays a line separator, a tab a tab. Qt itself reads no RTF.
//
// GUI thread only (the document belongs to a view).
#pragma once

#include <string_view>

class QTextDocument;

namespace dv {

// Replaces document's content with the text and formats of the RTF document in bytes, as far as
// it reads (a document cut short shows what it holds).
void LoadRtfDocument(QTextDocument& document, std::string_view bytes);

}  // namespace dv
