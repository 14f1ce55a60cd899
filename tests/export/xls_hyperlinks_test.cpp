// Hyperlinks added to the exporter or to one of its sheet definitions start with their owner's
// hyperlink format, and the real readers show the cell in it: xlrd reads the cell's font, and
// LibreOffice's own document keeps the colour and the underline.
#include <gtest/gtest.h>

#include <string>

#include "export/zanvo_export.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xls_readers.h"

namespace dv {
namespace {

// One text column of two rows from a custom source.
class TwoRowSource {
 public:
  TwoRowSource() {
    TzvCustomColumn* column = source_.Columns().Add();
    column->SetColumnName("name");
    column->SetCaption("name");
    column->SetColumnType(TZanvoColType::ectString);
    source_.OnGetNextRecord = [](TObject*, int rec_no, bool& eof) { eof = rec_no >= 2; };
    source_.OnGetColumnValue = [](TObject*, int rec_no, TzvCustomColumn*, TVariant& value) {
      value = "row " + std::to_string(rec_no);
    };
  }
  TzvCustomSource& Source() {
    source_.Eof = false;
    return source_;
  }

 private:
  TzvCustomSource source_;
};

// The link cell's font as xlrd reads it: palette colour 12 is clrBlue, 10 clrRed; underline 1
// single, 2 double; weight 700 bold.
TEST(XlsHyperlinks, NewLinkStartsWithTheOwnersHyperlinkFormat) {
  struct Case {
    const char* name;
    bool on_sheet;       // added to a sheet definition, else to the exporter itself
    bool change_format;  // the owner's HyperlinkFormat changed before the link is added
    int colour_index;
    int underline;
    int weight;
  };
  const Case cases[] = {
      {"exporter, default format", false, false, 12, 1, 400},
      {"exporter, changed format", false, true, 10, 2, 700},
      {"sheet, default format", true, false, 12, 1, 400},
      {"sheet, changed format", true, true, 10, 2, 700},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TwoRowSource source;
    TZanvo3XLS xls;
    xls.ExportSource = TZanvoSource::esCustom;
    xls.SetCustomSource(&source.Source());
    xls.FileName = dir.File(std::string(c.name) + ".xls");
    TXLSOptions* options = &xls.Options;
    TxlsHyperlinks* links = &xls.Hyperlinks;
    if (c.on_sheet) {
      TxlsSheet* sheet = xls.Sheets.Add();
      sheet->ExportSource = TZanvoSource::esCustom;
      sheet->SetCustomSource(&source.Source());
      options = &sheet->Options;
      links = &sheet->Hyperlinks;
    }
    if (c.change_format) {
      options->HyperlinkFormat.Font.Color = TxlsColor::clrRed;
      options->HyperlinkFormat.Font.Underline = TxlsFontUnderline::fulDouble;
      options->HyperlinkFormat.Font.Style.Include(TxlsFontStyle::xfsBold);
    }
    TxlsHyperlink& link = links->Add();
    link.Col = 2;
    link.Row = 5;
    link.Title = u"Project page";
    link.Target = u"https://example.org/project";
    xls.Execute();

    const test::XlrdBook book = test::XlrdDump(xls.FileName);
    ASSERT_EQ(book.sheets.size(), 1u);
    const test::XlrdCell* cell = book.sheets[0].Cell(4, 1);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->value, "Project page");
    const test::XlrdFont& font = book.FormatOf(*cell).font;
    EXPECT_EQ(font.colour_index, c.colour_index);
    EXPECT_EQ(font.underline, c.underline);
    EXPECT_EQ(font.weight, c.weight);
  }
}

// LibreOffice opens the link cell blue and underlined.
TEST(XlsHyperlinks, LibreOfficeShowsTheLinkBlueAndUnderlined) {
  test::TempDir dir;
  TwoRowSource source;
  TZanvo3XLS xls;
  xls.ExportSource = TZanvoSource::esCustom;
  xls.SetCustomSource(&source.Source());
  xls.FileName = dir.File("link.xls");
  TxlsHyperlink& link = xls.Hyperlinks.Add();
  link.Col = 1;
  link.Row = 5;
  link.Title = u"Project page";
  link.Target = u"https://example.org/project";
  xls.Execute();

  const std::string content =
      test::OdsContentXml(test::LibreOfficeConvert(xls.FileName, "ods", dir.File("ods")));
  // The cell's automatic style carries the font colour and a solid single underline.
  const std::size_t cell = content.find("Project page");
  ASSERT_NE(cell, std::string::npos) << content.substr(0, 2000);
  const std::size_t cell_start = content.rfind("<table:table-cell", cell);
  ASSERT_NE(cell_start, std::string::npos);
  const std::string style_key = "table:style-name=\"";
  const std::size_t name_at = content.find(style_key, cell_start);
  ASSERT_LT(name_at, cell);
  const std::size_t name_start = name_at + style_key.size();
  const std::string style_name =
      content.substr(name_start, content.find('"', name_start) - name_start);
  const std::size_t style_at = content.find("<style:style style:name=\"" + style_name + "\"");
  ASSERT_NE(style_at, std::string::npos) << style_name;
  const std::string style =
      content.substr(style_at, content.find("</style:style>", style_at) - style_at);
  EXPECT_NE(style.find("fo:color=\"#0000ff\""), std::string::npos) << style;
  EXPECT_NE(style.find("style:text-underline-style=\"solid\""), std::string::npos) << style;
  // A single line is the default: LibreOffice names only other line types ("double").
  EXPECT_EQ(style.find("style:text-underline-type="), std::string::npos) << style;
}

}  // namespace
}  // namespace dv
