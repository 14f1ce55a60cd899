// The independent readers the tests check written workbooks with, each run as its own process:
//   xlrd       (tests/support/xlrd_dump.py): sheets, cells with their types and exact values, the
//              cell formats (XF) with number format, font, fill and borders, column widths,
//              merged ranges, cell notes, the palette and the date mode;
//   LibreOffice (soffice --headless): a workbook converted to CSV (first or every sheet) or PDF;
//   pdftotext  (poppler): the text of a PDF, laid out as on the page; pdfimages its images;
//              pdftoppm its first page as pixels;
//   olefile    (tests/support/ole_dump.py) and gsf (libgsf): the streams of a compound file.
// They are the Debian packages scripts/install-deps.sh installs; xlrd and olefile are run with
// the system interpreter /usr/bin/python3, which is where those packages go (a python3 earlier on
// PATH, from pyenv or a virtual environment, does not see them).
//
// Every call either returns what the reader said or raises XlsReaderError with the reader's own
// output: a reader that is not installed says which package is missing and to run
// scripts/install-deps.sh (never a silent skip), a reader that runs longer than its time limit
// (120 s) is killed with everything it started.
//
// The calls keep no state and may run at once from several threads and from parallel test
// processes: every LibreOffice run has its own profile and HOME in a private temporary folder
// (runs sharing a profile hand their work to whichever instance holds the profile and fail at
// random), removed afterwards, and runs with LC_ALL=C.UTF-8 so that numbers shown in CSV and PDF
// do not depend on the caller's locale. One conversion takes about a second here.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dv::test {

class XlsReaderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// --- xlrd ---------------------------------------------------------------------------------------

enum class XlrdCellType { Text, Number, Date, Boolean, Blank, Error };

struct XlrdFont {
  std::string name;
  int height = 0;  // twips (1/20 point)
  // Bit 0 of the FONT record's options, as xlrd reads it; BIFF8 readers take boldness from
  // the weight alone and LibreOffice leaves this bit clear: check weight.
  bool bold = false;
  int weight = 0;  // 400 normal, 700 bold
  bool italic = false;
  int underline = 0;  // xlrd's underline_type: 0 none, 1 single, 2 double, 0x21, 0x22 accounting
  bool struck_out = false;
  int colour_index = 0;  // palette index; 0x7FFF the system window text colour
};

struct XlrdBorders {
  // Line styles (0 none, 1 thin, 2 medium, ...) and their palette colour indexes.
  int left = 0, right = 0, top = 0, bottom = 0;
  int left_colour = 0, right_colour = 0, top_colour = 0, bottom_colour = 0;
};

// One XF record as xlrd reads it.
struct XlrdCellFormat {
  std::string number_format;  // the FORMAT string of the XF's format index ("General", "0.00")
  XlrdFont font;
  int fill_pattern = 0;  // 0 none, 1 solid, ...
  int pattern_colour = 0;
  int background_colour = 0;
  XlrdBorders borders;
  int horizontal_alignment = 0;  // 0 general, 1 left, 2 centred, 3 right, ...
  int vertical_alignment = 0;    // 0 top, 1 centred, 2 bottom, ...
  bool wrapped = false;
};

struct XlrdCell {
  XlrdCellType type = XlrdCellType::Blank;
  // Text as it stands; a number or date serial as Python's repr of the double (exact: "0.1",
  // "45293.0", "1e+16"); a boolean "1" or "0"; an error its text ("#DIV/0!"); a blank "".
  std::string value;
  int xf_index = 0;
};

struct XlrdColumn {
  int width = 0;  // 1/256 of the width of the default font's "0"
  bool hidden = false;
};

// A merged range; the ends are exclusive, as xlrd gives them.
struct XlrdMergedRange {
  int first_row = 0, end_row = 0, first_col = 0, end_col = 0;
  bool operator==(const XlrdMergedRange&) const = default;
};

// A cell note (comment) as xlrd reads it from the NOTE record and its TXO.
struct XlrdNote {
  std::string author;
  std::string text;
};

struct XlrdSheet {
  std::string name;
  int nrows = 0;
  int ncols = 0;
  std::map<std::pair<int, int>, XlrdCell> cells;  // (row, col) -> every cell but empty ones
  std::map<int, XlrdColumn> columns;              // column -> its COLINFO
  std::vector<XlrdMergedRange> merged_ranges;
  std::map<std::pair<int, int>, XlrdNote> notes;  // (row, col) -> the cell's note
  bool cells_cut = false;  // the sheet had more cells than the dump's limit; the rest are missing

  // The cell at (row, col); nullptr when the sheet holds none there.
  const XlrdCell* Cell(int row, int col) const;
};

struct XlrdBook {
  int datemode = 0;                   // 0: serials count from 1900, 1: from 1904
  int biff_version = 0;               // 80 for BIFF8
  std::vector<std::string> warnings;  // what xlrd logged while reading (nothing for a clean file)
  std::map<int, std::array<int, 3>> palette;  // colour index -> red, green, blue
  std::vector<XlrdCellFormat> cell_formats;   // by XF index
  std::vector<XlrdSheet> sheets;

  // The sheet of that name; nullptr when there is none.
  const XlrdSheet* Sheet(std::string_view name) const;
  // The XF of a cell; raises XlsReaderError when its index is outside the XF list.
  const XlrdCellFormat& FormatOf(const XlrdCell& cell) const;
};

// Reads the workbook with xlrd (formatting_info=True). At most `max_cells_per_sheet` cells of
// each sheet are taken (row by row); the sheet's cells_cut tells when some were left out.
// Raises XlsReaderError with xlrd's message when it cannot read the file.
XlrdBook XlrdDump(const std::string& path, std::size_t max_cells_per_sheet = 1000000);

// --- LibreOffice --------------------------------------------------------------------------------

// Converts `file` with LibreOffice into the folder `out_dir` (created when missing) and returns
// the path of the file it wrote. `format`:
//   "csv": the first sheet, as <name>-<sheet name>.csv: UTF-8, comma separated, texts in double
//          quotes where needed, cells as shown (through their number formats);
//   "pdf": every sheet, as <name>.pdf;
//   anything else goes to --convert-to as it stands ("xls", "ods") and gives <name>.<format>.
// A .xls file is opened with the Excel 97 filter only, so a file LibreOffice cannot read as a
// workbook fails the call instead of being imported as text; a .csv file is read as UTF-8,
// comma separated, with double quotes.
std::string LibreOfficeConvert(const std::string& file, const std::string& format,
                               const std::string& out_dir);

// The content.xml of an OpenDocument file (LibreOfficeConvert's "ods"): the cells with their
// annotations (notes), which the flat "fods" export leaves out.
std::string OdsContentXml(const std::string& ods);

struct CsvSheetFile {
  std::string sheet;  // the sheet's name
  std::string path;   // <out_dir>/<name>-<sheet name>.csv
};

// Converts every sheet of `file` to its own CSV file (as LibreOfficeConvert's "csv"), in sheet
// order.
std::vector<CsvSheetFile> LibreOfficeCsvAllSheets(const std::string& file,
                                                  const std::string& out_dir);

// --- PDF ----------------------------------------------------------------------------------------

// The text of a PDF as pdftotext -layout gives it (pages separated by form feeds).
std::string PdfText(const std::string& pdf);

// The images of a PDF as pdfimages -list gives them.
struct PdfImage {
  int page = 0;
  std::string type;  // "image", "smask", ...
  int width = 0;
  int height = 0;
};
std::vector<PdfImage> PdfImages(const std::string& pdf);

// The first page of a PDF drawn by pdftoppm at `dpi`: width x height pixels, rows top-down,
// three bytes (red, green, blue) a pixel. Shows what vector drawings (metafiles) became.
struct PdfRaster {
  int width = 0;
  int height = 0;
  std::string rgb;
  // How many pixels have exactly this colour.
  int Count(std::uint8_t red, std::uint8_t green, std::uint8_t blue) const;
};
PdfRaster PdfFirstPage(const std::string& pdf, int dpi);

// --- compound files -----------------------------------------------------------------------------

struct CompoundStream {
  std::string name;  // path from the root storage, storages joined by "/"; UTF-8, control
                     // characters as they stand ("\x05SummaryInformation")
  std::uint64_t size = 0;
};

// The streams of a compound file as olefile reads it, which refuses every defect it can notice
// (not only fatal ones).
std::vector<CompoundStream> OleList(const std::string& path);
// The bytes of one stream, through olefile.
std::string OleStream(const std::string& path, const std::string& name);

// The streams of a compound file as gsf lists them; raises XlsReaderError when gsf does not read
// the file as a compound file.
std::vector<CompoundStream> GsfList(const std::string& path);
// The bytes of one stream, through gsf cat.
std::string GsfCat(const std::string& path, const std::string& name);

}  // namespace dv::test
