/*
 * Builds an Excel 97-2003 workbook record by record in an unnamed temporary file and, on commit,
 * packs it into a compound file at the target path. The calls must come in order:
 * OpenWorkbookFile, WriteGlobalsHead, a WriteSheetHead, cells and WriteSheetTail per sheet,
 * FinishGlobals, then CloseWorkbookFile. Cell calls collect formats, shared strings and sheet
 * bounds in the shared TState, so the global tables are complete only after the last sheet.
 * FinishGlobals therefore patches the bounds, builds the tables in memory and shifts the sheets
 * back to make room for them. Records are composed in one reused buffer, got from RecordBuffer and
 * sent by WriteRecord.
 */
#include "export/xls_workbook_writer.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <sstream>

#include "platform/compound_file.h"
#include "platform/text_conv.h"

namespace dv {

// The Put helpers copy values with memcpy in the machine's own byte order, while the file format
// wants the low byte first; a big-endian build would swap every number.
static_assert(std::endian::native == std::endian::little, "records are built in host order");

namespace {

// Record identifiers.
constexpr std::uint16_t kBOF = 0x0809;
constexpr std::uint16_t kEOF = 0x000A;
constexpr std::uint16_t kWriteAccess = 0x005C;
constexpr std::uint16_t kWindow1 = 0x003D;
constexpr std::uint16_t kDelta = 0x0010;
constexpr std::uint16_t kGuts = 0x0080;
constexpr std::uint16_t kDefaultRowHeight = 0x0225;
constexpr std::uint16_t kHeader = 0x0014;
constexpr std::uint16_t kFooter = 0x0015;
constexpr std::uint16_t kColInfo = 0x007D;
constexpr std::uint16_t kDimensions = 0x0200;
constexpr std::uint16_t kLabelSST = 0x00FD;
constexpr std::uint16_t kBoolErr = 0x0205;
constexpr std::uint16_t kNumber = 0x0203;
constexpr std::uint16_t kBlank = 0x0201;
constexpr std::uint16_t kFormula = 0x0006;
constexpr std::uint16_t kMergedCells = 0x00E5;
constexpr std::uint16_t kWindow2 = 0x023E;
constexpr std::uint16_t kSelection = 0x001D;
constexpr std::uint16_t kHyperlink = 0x01B8;
constexpr std::uint16_t kHyperlinkToolTip = 0x0800;
constexpr std::uint16_t kBoundSheet = 0x0085;
constexpr std::uint16_t kCountry = 0x008C;

// The COLINFO record: 4 header bytes, 11 data bytes; its width lies 8 bytes into it.
constexpr std::uint64_t kColInfoRecordSize = 15;
// The 4-byte record header plus the first and last column numbers, 2 bytes each, come before the
// width. PatchColumnWidths relies on this and on the record size, so both must follow any change
// to the record WriteColInfoBlock writes.
constexpr std::uint64_t kColInfoWidthOffset = 8;
// Ranges of one MERGEDCELLS record that fill the record buffer: 2 + 8 * 1027 bytes.
constexpr std::size_t kMergedRangesPerRecord = 1027;
// Page header and footer texts are cut at this many characters.
constexpr std::size_t kMaxHeaderLength = 255;
// Besides the check in WriteSheetHead, this sizes the fixed record array in FinishGlobals; a
// longer name would run past its end.
constexpr std::size_t kMaxSheetTitleLength = 31;
// The bounded buffer through which FinishGlobals moves the worksheets.
constexpr std::size_t kMoveBufferSize = 1 << 18;

// memcpy rather than a cast pointer, because many record fields lie at odd offsets, such as the
// formula's rows at 23 and 25.
void PutU16(std::uint8_t* at, std::uint16_t value) {
  std::memcpy(at, &value, 2);
}
void PutU32(std::uint8_t* at, std::uint32_t value) {
  std::memcpy(at, &value, 4);
}
void PutF64(std::uint8_t* at, double value) {
  std::memcpy(at, &value, 8);
}
// UTF-16 code units, little-endian.
std::uint8_t* PutText(std::uint8_t* at, std::u16string_view text) {
  // Writes no terminating zero and returns the position just behind the text. Callers that need a
  // zero character step 2 bytes further and rely on RecordBuffer having cleared them.
  for (char16_t c : text) {
    PutU16(at, c);
    at += 2;
  }
  return at;
}

// At most max_length code units of text, never ending between the halves of a surrogate pair.
std::u16string_view CutText(std::u16string_view text, std::size_t max_length) {
  if (text.size() <= max_length) return text;
  // With max_length 255 and a high surrogate as the 255th unit, 254 units are kept, since the low
  // half would fall outside the cut.
  std::size_t length = max_length;
  if (length > 0 && text[length - 1] >= 0xD800 && text[length - 1] <= 0xDBFF) --length;
  return text.substr(0, length);
}

std::string Quoted(std::u16string_view text) {
  std::string quoted = "\"";
  quoted += Utf16ToUtf8(text);
  quoted += '"';
  return quoted;
}

// A sheet title in capitals, for comparing titles ignoring case.
std::u16string TitleKey(std::u16string_view title) {
  // Works on single code units: surrogates stay as they are, and a capital that does not fit into
  // one unit leaves the character unchanged. The key thus has the length of the title.
  std::u16string key(title);
  for (char16_t& c : key) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    char32_t upper = UnicodeUpper(c);
    if (upper <= 0xFFFF) c = static_cast<char16_t>(upper);
  }
  return key;
}

// A negative bound means that no cell has been seen yet, so the first cell sets all four bounds
// and later ones only push them outward. FinishGlobals uses the same sign to recognise a sheet
// without cells. Rows and columns are zero-based and both ends are inclusive.
void Widen(TxlsBoundSheet& sheet, std::int64_t row, std::int64_t col) {
  auto r = static_cast<std::int32_t>(row);
  auto c = static_cast<std::int32_t>(col);
  if (sheet.FirstRow < 0 || r < sheet.FirstRow) sheet.FirstRow = r;
  if (sheet.LastRow < 0 || r > sheet.LastRow) sheet.LastRow = r;
  if (sheet.FirstCol < 0 || c < sheet.FirstCol) sheet.FirstCol = c;
  if (sheet.LastCol < 0 || c > sheet.LastCol) sheet.LastCol = c;
}

// Only the name (ignoring case), the size and the style count here. UpdateRowHeight uses this to
// leave rows in the default font without an entry of their own.
bool IsDefaultFont(const TxlsFont& font) {
  return SameText(std::u16string_view(font.Name), std::u16string_view(u"arial")) &&
         font.Size == 10 && font.Style == TxlsFontStyles{};
}

}  // namespace

// ---- Explicit cells --------------------------------------------------------------------------

TDateTime XlsNow() {
  // The calendar fields come from the local time zone, while the milliseconds are taken from the
  // time since the epoch, because std::tm holds nothing finer than seconds.
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  const auto msec =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  TDateTime date, time;
  // tm_sec can be 60 during a leap second, so it is capped at 59 before it is encoded. When either
  // part cannot be encoded, the result is a default TDateTime.
  if (!TryEncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, date) ||
      !TryEncodeTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59),
                     static_cast<int>(msec < 0 ? 0 : msec), time))
    return TDateTime();
  return TDateTime(date.Value + time.Value);
}

// Translates a date format with n for minutes and z for milliseconds into an Excel number format.
// For example, "dd/mm/yyyy hh:nn:ss.zzz" with the date separator "." and the time separator ":"
// becomes "dd.mm.yyyy hh:mm:ss.000". The scan copies every character it has no rule for.
std::u16string XlsDateTimeFormat(std::string_view format, const TZanvoLocaleSettings& settings) {
  // A separator a number format does not show as it stands goes in quotes.
  const auto separator = [](const std::string& text) {
    // Only a single character from this list goes through bare. A longer separator, or another
    // character such as "h", would be read as format codes, so it is quoted, with any double
    // quotes inside it dropped. An empty separator yields an empty pair of quotes.
    if (text.size() == 1 && std::string_view("-./:, ").find(text[0]) != std::string_view::npos)
      return text;
    std::string quoted = "\"";
    for (char c : text)
      if (c != '"') quoted += c;
    return quoted + "\"";
  };
  // Compares ignoring the case of the format only, so the marker must be given in lower case.
  // Callers pass a position inside the format, which keeps the subtraction from wrapping around.
  const auto starts_with = [&format](std::size_t at, std::string_view marker) {
    if (format.size() - at < marker.size()) return false;
    for (std::size_t i = 0; i < marker.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(format[at + i])) != marker[i]) return false;
    return true;
  };
  std::string out;
  for (std::size_t i = 0; i < format.size();) {
    const char c = format[i];
    if (c == '"' || c == '\'') {
      // Quoted text, in double quotes (an unclosed quote runs to the end).
      const std::size_t end = format.find(c, i + 1);
      const bool closed = end != std::string_view::npos;
      std::string text(closed ? format.substr(i + 1, end - i - 1) : format.substr(i + 1));
      // Text in single quotes may itself hold double quotes, which would end the quoted part of
      // the result too early. So 'a"b' comes out as "ab".
      std::erase(text, '"');
      out += '"' + text + '"';
      i = closed ? end + 1 : format.size();
    } else if (starts_with(i, "am/pm") || starts_with(i, "a/p")) {
      // The marker is copied whole, in its own case, ahead of the rule for '/'. Otherwise its
      // slash would be replaced by the date separator.
      const std::size_t length = starts_with(i, "am/pm") ? 5 : 3;
      out += format.substr(i, length);
      i += length;
    } else if (c == 'n' || c == 'N') {
      // Excel writes minutes with the letter m as well and tells them from months by the hours or
      // seconds next to them.
      out += 'm';
      ++i;
    } else if (c == 'z' || c == 'Z') {
      // Excel shows fractions of a second with zeros after the decimal point, so "zzz" becomes
      // "000".
      out += '0';
      ++i;
    } else if (c == '/') {
      out += separator(settings.DateSeparator);
      ++i;
    } else if (c == ':') {
      out += separator(settings.TimeSeparator);
      ++i;
    } else {
      out += c;
      ++i;
    }
  }
  return Utf8ToUtf16(out);
}

// A new cell starts with the current moment and with the short date and long time formats of the
// given settings, joined by a blank and translated to Excel's codes.
TxlsCell::TxlsCell(const TZanvoLocaleSettings& settings)
    : DateTimeFormat(
          XlsDateTimeFormat(settings.ShortDateFormat + " " + settings.LongTimeFormat, settings)),
      DateTimeValue(XlsNow()) {}

// CellType alone decides which field is read. SetValue fills just the field of the type set at
// that moment, so changing CellType afterwards makes another field's content visible; set the type
// first.
TVariant TxlsCell::Value() const {
  switch (CellType) {
    case TxlsCellType::ctBoolean:
      return BooleanValue;
    case TxlsCellType::ctDateTime:
      return DateTimeValue;
    case TxlsCellType::ctNumeric:
      return NumericValue;
    case TxlsCellType::ctString:
      break;
  }
  return StringValue;
}

// Converts to the current CellType and does not let a failed conversion (an Exception) out: the
// field then gets false, the current time, 0 or an empty text, by type.
void TxlsCell::SetValue(const TVariant& value) {
  switch (CellType) {
    case TxlsCellType::ctBoolean:
      try {
        BooleanValue = value.AsBoolean();
      } catch (const Exception&) {
        BooleanValue = false;
      }
      return;
    case TxlsCellType::ctDateTime:
      try {
        const TDateTime date_time = value.AsDateTime();
        std::int64_t days = 0, msec = 0;
        // A date that converts but cannot be split into days and milliseconds is also replaced by
        // the current time. The two split values serve only this test.
        DateTimeValue = TrySplitDateTime(date_time, days, msec) ? date_time : XlsNow();
      } catch (const Exception&) {
        DateTimeValue = XlsNow();
      }
      return;
    case TxlsCellType::ctNumeric:
      try {
        NumericValue = value.AsDouble();
      } catch (const Exception&) {
        NumericValue = 0;
      }
      return;
    case TxlsCellType::ctString:
      break;
  }
  try {
    StringValue = value.AsWideString();
  } catch (const Exception&) {
    StringValue.clear();
  }
}

struct TxlsWorkbookWriter::TState {
  std::string path;
  // Lent to the stream by pubsetbuf. It is declared before the stream so that it is destroyed
  // after it, as the stream may still flush through it while closing.
  std::vector<char> file_buffer = std::vector<char>(1 << 16);
  std::fstream stream;
  std::uint64_t position = 0;  // of the stream, kept here rather than asked for
  // The furthest position written so far. Going back to patch a record leaves it unchanged, so it
  // is the length of the workbook stream whatever the current position.
  std::uint64_t size = 0;
  // The record header (4 bytes) followed by the record buffer.
  std::array<std::uint8_t, 4 + kRecordBufferSize> record{};

  TxlsFormatTables tables;
  TsstStrings strings;
  std::map<std::uint16_t, TxlsFont> fonts;  // of the cell formats registered here
  std::vector<TxlsBoundSheet> sheets;
  // Where FinishGlobals inserts the global tables: just before the globals' EOF record. Zero until
  // WriteGlobalsHead has run, which the order checks use as their sign that the globals were
  // started.
  std::uint64_t insertion_point = 0;
  bool finished = false;

  // The sheet being written.
  bool in_sheet = false;
  std::uint64_t col_info_position = 0;
  // In characters, indexed by the position among the exported columns and not by worksheet column:
  // entry 0 belongs to column StartDataCol.
  std::vector<int> column_widths;
  int zero_width = 1;  // of "0" in the default font, pixels
  // Heights in twips by zero-based row, for the current sheet. Only rows with a font other than
  // the default get an entry, and only when the sheet has images.
  std::map<std::int64_t, int> row_heights;
  bool has_images = false;
  // Emptied by WriteSheetHead, filled from outside through ColumnRanges, and read by
  // WriteSheetTail when it builds the charts.
  TxlsColumnList column_ranges;
  bool has_charts = false;  // a sheet written holds a chart

  TxlsDrawingGroup drawings;
};

TxlsWorkbookWriter::TxlsWorkbookWriter(TxlsTextMeasurer& measurer) : measurer_(measurer) {}

TxlsWorkbookWriter::~TxlsWorkbookWriter() = default;

// The guard behind nearly every other method: using the writer before OpenWorkbookFile or after
// CloseWorkbookFile raises here instead of following a null pointer.
TxlsWorkbookWriter::TState& TxlsWorkbookWriter::State() const {
  if (!state_) throw EXlsError("The workbook file is not open");
  return *state_;
}

// ---- Opening and closing ---------------------------------------------------------------------

void TxlsWorkbookWriter::OpenWorkbookFile(const std::string& path) {
  // Everything is built in a local state and handed over on the last line, so a failure on the way
  // leaves the writer's present state as it was.
  auto state = std::make_unique<TState>();
  state->path = path;
  std::error_code error;
  std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  if (error) folder = "/tmp";
  std::string name = (folder / "xls-workbook-XXXXXX").string();
  // mkstemp replaces the six X in name with a unique ending and creates the file; the stream below
  // then opens it under that name.
  int fd = mkstemp(name.data());  // 0600
  if (fd < 0) {
    throw EFileError("Cannot create a temporary file in " + folder.string() + ": " +
                     std::strerror(errno));
  }
  close(fd);
  // The buffer has to be set before open: libstdc++ ignores one offered once the file is in use.
  state->stream.rdbuf()->pubsetbuf(state->file_buffer.data(),
                                   static_cast<std::streamsize>(state->file_buffer.size()));
  state->stream.open(name, std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
  // The open file stays usable without its name; nothing is left behind when the process ends.
  unlink(name.c_str());
  // Checked after the unlink, so a failed open does not leave the temporary file behind either.
  if (!state->stream.is_open()) throw EFileError("Cannot open the temporary file " + name);
  state_ = std::move(state);
}

void TxlsWorkbookWriter::CloseWorkbookFile(bool commit) {
  // From here on the writer counts as closed, whatever happens below. Without commit the content
  // is simply dropped; with it, FinishGlobals must have run, otherwise nothing reaches the target
  // path.
  std::unique_ptr<TState> state = std::move(state_);  // freed on every way out
  if (!commit) return;
  if (!state || !state->finished) throw EXlsError("The workbook is not finished");
  state->stream.flush();
  // The stream was last used for writing; the flush and the move to the start let the compound
  // file read it from its first byte.
  state->stream.seekg(0);
  if (!state->stream) throw EFileError("Error writing output file");
  // Declared after state, and therefore destroyed before it, so the stream outlives the compound
  // file writer.
  TCompoundFileWriter file(state->path);
  file.AddStream(u"Workbook", state->stream, state->size);
  file.Commit();
}

// ---- The record writer -----------------------------------------------------------------------

void TxlsWorkbookWriter::WriteBytes(const void* data, std::size_t size) {
  TState& state = State();
  state.stream.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!state.stream) throw EFileError("Error writing output file");
  state.position += size;
  // A patch in the middle of the stream must not shorten it, hence the maximum. For example,
  // writing 2 bytes at 500 in a stream of 9000 leaves the size at 9000.
  state.size = std::max(state.size, state.position);
}

void TxlsWorkbookWriter::Seek(std::uint64_t position) {
  TState& state = State();
  state.stream.seekp(static_cast<std::streamoff>(position));
  if (!state.stream) throw EFileError("Error writing output file");
  state.position = position;
}

std::uint64_t TxlsWorkbookWriter::StreamPosition() {
  return State().position;
}

// Hands out the same storage on every call, with the first size bytes cleared. Fill it and call
// WriteRecord before asking for another record, or the earlier content is lost. Fields left alone
// are written as zeros, and many callers count on that.
std::span<std::uint8_t> TxlsWorkbookWriter::RecordBuffer(std::size_t size) {
  if (size > kRecordBufferSize) {
    throw EXlsError("A record of " + std::to_string(size) + " bytes exceeds the record buffer of " +
                    std::to_string(kRecordBufferSize) + " bytes");
  }
  std::uint8_t* data = State().record.data() + 4;
  std::memset(data, 0, size);
  return {data, size};
}

// The header sits directly in front of the buffer, so header and data go out in one write. The
// size must not exceed the one last asked of RecordBuffer, or bytes of an earlier record would
// follow.
void TxlsWorkbookWriter::WriteRecord(std::uint16_t id, std::size_t size) {
  if (size > kRecordBufferSize) RecordBuffer(size);  // raises
  std::uint8_t* header = State().record.data();
  PutU16(header, id);
  PutU16(header + 2, static_cast<std::uint16_t>(size));
  WriteBytes(header, 4 + size);
}

void TxlsWorkbookWriter::WriteWordRecord(std::uint16_t id, std::uint16_t value) {
  PutU16(RecordBuffer(2).data(), value);
  WriteRecord(id, 2);
}

void TxlsWorkbookWriter::WriteBOF(std::uint16_t substream_type) {
  std::uint8_t* data = RecordBuffer(16).data();
  PutU16(data, 0x0600);
  PutU16(data + 2, substream_type);
  PutU16(data + 4, 0x0DBB);
  PutU16(data + 6, 0x07CC);
  PutU32(data + 8, 0);
  PutU32(data + 12, 0x00000206);
  WriteRecord(kBOF, 16);
}

void TxlsWorkbookWriter::WriteEOF() {
  WriteRecord(kEOF, 0);
}

void TxlsWorkbookWriter::UpdateDimensions(int sheet_index, std::int64_t row, std::int64_t col) {
  // For cells counted by sheet index rather than written through the cell methods here. The search
  // starts at the newest sheet, and an index that matches none changes nothing.
  std::vector<TxlsBoundSheet>& sheets = State().sheets;
  for (auto it = sheets.rbegin(); it != sheets.rend(); ++it) {
    if (it->SheetIndex == sheet_index) {
      Widen(*it, row, col);
      return;
    }
  }
}

const std::vector<TxlsBoundSheet>& TxlsWorkbookWriter::BoundSheets() const {
  return State().sheets;
}

TxlsFormatTables& TxlsWorkbookWriter::FormatTables() {
  return State().tables;
}

TxlsDrawingGroup& TxlsWorkbookWriter::DrawingGroup() {
  return State().drawings;
}

TsstStrings& TxlsWorkbookWriter::SharedStrings() {
  return State().strings;
}

std::uint16_t TxlsWorkbookWriter::RegisterCellFormat(const TxlsFormat& format,
                                                     const std::u16string& number_format) {
  TState& state = State();
  std::uint16_t xf = state.tables.RegisterCellFormat(format, number_format);
  // Several formats may share one XF; the first font registered for it is kept. The default XF is
  // not recorded, which is why FontOf returns null for it.
  if (xf != kDefaultXF) state.fonts.try_emplace(xf, format.Font);
  return xf;
}

const TxlsFont* TxlsWorkbookWriter::FontOf(std::uint16_t xf) const {
  if (xf == kDefaultXF) return nullptr;
  // The pointer leads into a map whose entries are not removed, so it stays valid through later
  // registrations until the workbook is closed.
  auto it = State().fonts.find(xf);
  return it == State().fonts.end() ? nullptr : &it->second;
}

// ---- Globals ---------------------------------------------------------------------------------

void TxlsWorkbookWriter::WriteGlobalsHead() {
  WriteBOF(kBOFGlobals);

  std::uint8_t* data = RecordBuffer(112).data();
  // Replaces the zeros of the buffer with blanks, so that the name is padded with blanks to the
  // full 112 bytes.
  std::memset(data, 0x20, 112);
  const std::string user = "ORV Zanvo 3.45";  // "%s %s" of the product name and version
  PutU16(data, static_cast<std::uint16_t>(user.size()));
  data[2] = 0;  // 8-bit characters
  std::memcpy(data + 3, user.data(), user.size());
  WriteRecord(kWriteAccess, 112);

  WriteWordRecord(0x0042, 1252);  // CODEPAGE
  WriteWordRecord(0x0161, 0);     // DSF
  WriteWordRecord(0x009C, 14);    // FNGROUPCOUNT
  WriteWordRecord(0x0019, 0);     // WINDOWPROTECT
  WriteWordRecord(0x0012, 0);     // PROTECT
  WriteWordRecord(0x0013, 0);     // PASSWORD
  WriteWordRecord(0x01AF, 0);     // PROT4REV
  WriteWordRecord(0x01BC, 0);     // PROT4REVPASS

  data = RecordBuffer(18).data();
  PutU16(data, 120);        // horizontal position
  PutU16(data + 2, 120);    // vertical position
  PutU16(data + 4, 23820);  // width
  PutU16(data + 6, 15720);  // height
  PutU16(data + 8, 0x0038);
  PutU16(data + 10, 0);  // active sheet
  PutU16(data + 12, 0);  // first visible tab
  PutU16(data + 14, 1);  // selected tabs
  PutU16(data + 16, 600);
  WriteRecord(kWindow1, 18);

  WriteWordRecord(0x0040, 0);  // BACKUP
  WriteWordRecord(0x008D, 0);  // HIDEOBJ
  WriteWordRecord(0x0022, 0);  // DATEMODE: 1900 date system
  WriteWordRecord(0x000E, 1);  // PRECISION
  WriteWordRecord(0x01B7, 0);  // REFRESHALL
  WriteWordRecord(0x00DA, 0);  // BOOKBOOL
  // Taken before the EOF record on purpose: the tables inserted later must lie inside the globals,
  // and the EOF moves back together with the sheets.
  State().insertion_point = State().position;
  WriteEOF();
}

void TxlsWorkbookWriter::FinishGlobals() {
  TState& state = State();
  // Besides needing the globals head, this refuses a second run, which would insert the tables
  // twice, and a sheet whose tail has not been written.
  if (state.insertion_point == 0 || state.finished || state.in_sheet) {
    throw EXlsError("The workbook globals are finished out of order");
  }
  // Kept so that the stream can return to its end after the patches below.
  const std::uint64_t end = state.position;

  for (const TxlsBoundSheet& sheet : state.sheets) {
    if (sheet.FirstRow < 0 || sheet.LastRow < 0 || sheet.FirstCol < 0 || sheet.LastCol < 0) {
      continue;  // no cell: the DIMENSIONS record stays all zero
    }
    std::uint8_t data[12];
    PutU32(data, static_cast<std::uint32_t>(sheet.FirstRow));
    // The end values are exclusive: cells in rows 0 to 9 and columns 0 to 3 give 0, 10, 0, 4. Rows
    // take 32 bits because the last row, 65535, gives 65536.
    PutU32(data + 4, static_cast<std::uint32_t>(sheet.LastRow + 1));
    PutU16(data + 8, static_cast<std::uint16_t>(sheet.FirstCol));
    PutU16(data + 10, static_cast<std::uint16_t>(sheet.LastCol + 1));
    // Skips the record header. This must happen before the tables are inserted, since the recorded
    // positions do not follow that shift.
    Seek(sheet.DimensionsPosition + 4);
    WriteBytes(data, sizeof data);
  }
  Seek(end);

  // The globals tables, known only now.
  std::ostringstream out;
  // The tables are collected in memory first, because their total size is needed for the sheet
  // positions stored inside them and for the distance the sheets move.
  state.tables.SaveRecords(out);
  for (TxlsBoundSheet& sheet : state.sheets) {
    // An offset within this block, not within the workbook stream; the loop below uses it to fill
    // in the BOF position.
    sheet.BoundSheetPosition = static_cast<std::uint64_t>(out.tellp());
    std::uint8_t record[4 + 8 + 2 * kMaxSheetTitleLength] = {};
    // Eight fixed bytes and two per character: a name of 7 characters gives a record of 22 bytes.
    // WriteSheetHead has limited the name, so the array is large enough.
    const std::size_t size = 8 + 2 * sheet.Name.size();
    PutU16(record, kBoundSheet);
    PutU16(record + 2, static_cast<std::uint16_t>(size));
    // BOF position (patched below), visible, worksheet.
    record[10] = static_cast<std::uint8_t>(sheet.Name.size());
    record[11] = 1;  // UTF-16 characters
    PutText(record + 12, sheet.Name);
    out.write(reinterpret_cast<const char*>(record), static_cast<std::streamsize>(4 + size));
  }
  std::uint8_t country[8];
  PutU16(country, kCountry);
  PutU16(country + 2, 4);
  PutU16(country + 4, 1);  // default country
  PutU16(country + 6, 1);  // Windows country
  out.write(reinterpret_cast<const char*>(country), sizeof country);
  if (state.has_charts) {
    // Only the sheets written are counted: the chart references index this list.
    SaveChartReferences(out, static_cast<std::uint16_t>(state.sheets.size()));
  }
  state.drawings.WriteDrawingGroup(out);
  state.strings.SaveToStream(out);
  if (!out) throw EFileError("Error writing output file");

  std::string block = std::move(out).str();
  for (const TxlsBoundSheet& sheet : state.sheets) {
    // BOF positions were noted before the tables existed, and each sheet lies behind the insertion
    // point, so each moves by the whole block. A sheet at 1000 with a block of 5000 bytes ends up
    // at 6000. The record has only 32 bits for it, hence the limit.
    std::uint64_t bof = sheet.BOFPosition + block.size();
    if (bof > std::numeric_limits<std::uint32_t>::max()) {
      throw EXlsError("The workbook is too large: sheet " + Quoted(sheet.Name) +
                      " would start beyond 4 GB");
    }
    PutU32(reinterpret_cast<std::uint8_t*>(block.data()) + sheet.BoundSheetPosition + 4,
           static_cast<std::uint32_t>(bof));
  }
  // From here on the positions kept in the sheet list describe the layout before the shift;
  // patches that use them have to be done by now.
  InsertGlobalsTables(block);
  state.finished = true;
}

// Moves everything from the insertion point to the end (the globals EOF and the worksheets)
// back by the size of the block, from the end down through a bounded buffer, and writes the
// block into the gap.
void TxlsWorkbookWriter::InsertGlobalsTables(const std::string& block) {
  TState& state = State();
  // Taken before the loop because the first write already makes state.size grow.
  const std::uint64_t end = state.size;
  const std::uint64_t shift = block.size();
  std::vector<char> buffer(kMoveBufferSize);
  std::uint64_t remaining = end - state.insertion_point;
  while (remaining > 0) {
    // The last piece moves first: the target lies higher than the source, so going upwards would
    // overwrite bytes not yet read. With 600000 bytes to move, the pieces are 262144, 262144 and
    // 75712 bytes.
    const std::size_t piece =
        static_cast<std::size_t>(std::min<std::uint64_t>(remaining, buffer.size()));
    const std::uint64_t from = state.insertion_point + remaining - piece;
    state.stream.seekg(static_cast<std::streamoff>(from));
    state.stream.read(buffer.data(), static_cast<std::streamsize>(piece));
    if (!state.stream) throw EFileError("Error writing output file");
    // Reading and writing share one file position in the stream, so each piece needs its own seek
    // in both directions. This one also brings the kept position up to date, which seekg does not.
    Seek(from + shift);
    WriteBytes(buffer.data(), piece);
    remaining -= piece;
  }
  Seek(state.insertion_point);
  WriteBytes(block.data(), block.size());
  Seek(end + shift);
}

// ---- Worksheet head --------------------------------------------------------------------------

void TxlsWorkbookWriter::WriteSheetHead(const TxlsSheetHead& sheet) {
  TState& state = State();
  // Sheets cannot be nested, nor added once the globals are finished, since their number and names
  // are already in the tables by then.
  if (state.insertion_point == 0 || state.finished || state.in_sheet) {
    throw EXlsError("A sheet is started out of order");
  }
  const std::u16string& title = sheet.Title;
  if (title.empty()) throw EXlsError("A sheet title must not be empty");
  if (title.size() > kMaxSheetTitleLength) {
    throw EXlsError("The sheet title " + Quoted(title) + " is longer than 31 characters");
  }
  for (char16_t c : title) {
    if (std::u16string_view(u"[]:*?/\\").find(c) != std::u16string_view::npos) {
      throw EXlsError("The sheet title " + Quoted(title) + " holds the character '" +
                      static_cast<char>(c) + "'; a sheet title cannot hold any of []:*?/\\");
    }
  }
  // Excel does not tell sheet names apart by case, so "Data" and "DATA" in one workbook count as
  // the same title.
  const std::u16string key = TitleKey(title);
  for (const TxlsBoundSheet& other : state.sheets) {
    if (TitleKey(other.Name) == key) {
      throw EXlsError("The sheet title " + Quoted(title) + " is used twice (ignoring case)");
    }
  }
  const std::size_t columns = sheet.ColumnWidths.size();
  // With StartDataCol 250, six columns just fit (256) and seven do not (257). The sum is also the
  // one-based number of the last column, as the message shows it.
  if (columns > 0 && sheet.StartDataCol + columns > static_cast<std::size_t>(kMaxCols)) {
    throw EXlsError("Sheet " + Quoted(title) + ": column " +
                    std::to_string(sheet.StartDataCol + columns) +
                    " lies beyond the 256 columns of an Excel 97-2003 worksheet");
  }

  // All checks lie above this line, so a rejected sheet leaves neither records nor an entry in the
  // sheet list. Below it the values of the previous sheet are replaced.
  state.in_sheet = true;
  state.column_ranges.Clear();
  state.column_widths = sheet.ColumnWidths;
  state.row_heights.clear();
  state.has_images = sheet.HasImages;
  TxlsBoundSheet bound;
  bound.SheetIndex = sheet.Index;
  bound.Name = title;
  // Must be read right before the BOF record is written, as the sheet's entry in the globals has
  // to point exactly at that record.
  bound.BOFPosition = state.position;
  state.sheets.push_back(bound);

  WriteBOF(kBOFWorksheet);
  WriteWordRecord(0x000D, 1);    // CALCMODE
  WriteWordRecord(0x000C, 100);  // CALCCOUNT
  WriteWordRecord(0x000F, 1);    // REFMODE
  WriteWordRecord(0x0011, 0);    // ITERATION
  PutF64(RecordBuffer(8).data(), 0.001);
  WriteRecord(kDelta, 8);
  WriteWordRecord(0x005F, 1);  // SAVERECALC
  WriteWordRecord(0x002A, 0);  // PRINTHEADERS
  WriteWordRecord(0x002B, 0);  // PRINTGRIDLINES
  WriteWordRecord(0x0082, 1);  // GRIDSET
  RecordBuffer(8);
  WriteRecord(kGuts, 8);
  WriteWordRecord(0x0055, sheet.DefColWidth);  // DEFCOLWIDTH
  std::uint8_t* data = RecordBuffer(4).data();
  // Points to twentieths of a point: 12.75 becomes 255. The value is clamped to what the 16-bit
  // field can hold.
  double twips = std::round(sheet.DefRowHeight * 20);
  PutU16(data + 2, static_cast<std::uint16_t>(std::clamp(twips, 0.0, 65535.0)));
  WriteRecord(kDefaultRowHeight, 4);
  WriteWordRecord(0x0081, 0x04C1);  // WSBOOL
  WriteStringRecord(kHeader, sheet.PageHeader);
  WriteStringRecord(kFooter, sheet.PageFooter);
  WriteWordRecord(0x0083, 0);  // HCENTER
  WriteWordRecord(0x0084, 0);  // VCENTER
  state.drawings.WriteBackground(*this, sheet.Background);
  WriteColInfoBlock(sheet);
  // Has to follow WriteColInfoBlock, which measures the zero_width passed here.
  state.drawings.BeginSheet(sheet.DefColWidth, sheet.DefRowHeight, sheet.StartDataCol,
                            state.zero_width);
  // Reserves a zeroed DIMENSIONS record and notes its place; FinishGlobals fills it in once the
  // bounds are known. For a sheet without cells it stays zero.
  state.sheets.back().DimensionsPosition = state.position;
  RecordBuffer(14);
  WriteRecord(kDimensions, 14);
}

// HEADER and FOOTER: a BIFF8 string of at most 255 characters, 8-bit when every character is
// Latin-1, else UTF-16; an empty text gives a record without data.
void TxlsWorkbookWriter::WriteStringRecord(std::uint16_t id, std::u16string_view text) {
  text = CutText(text, kMaxHeaderLength);
  if (text.empty()) {
    WriteRecord(id, 0);
    return;
  }
  const bool wide = std::any_of(text.begin(), text.end(), [](char16_t c) { return c > 0xFF; });
  // Two bytes of length and one flag byte come before the characters. At the 255-character limit
  // that is at most 513 bytes.
  const std::size_t size = 3 + text.size() * (wide ? 2 : 1);
  std::uint8_t* data = RecordBuffer(size).data();
  PutU16(data, static_cast<std::uint16_t>(text.size()));
  data[2] = wide ? 1 : 0;
  if (wide) {
    PutText(data + 3, text);
  } else {
    for (std::size_t i = 0; i < text.size(); ++i) data[3 + i] = static_cast<std::uint8_t>(text[i]);
  }
  WriteRecord(id, size);
}

void TxlsWorkbookWriter::WriteColInfoBlock(const TxlsSheetHead& sheet) {
  TState& state = State();
  // At least 1, because this width divides here and in MeasureColumnWidth.
  state.zero_width = std::max(1, measurer_.TextWidth(TxlsFont{}, u"0"));
  // Noted directly before the first COLINFO record. PatchColumnWidths finds each width by counting
  // records from here, so nothing else may be written between them.
  state.col_info_position = state.position;
  // Columns StartDataCol + i: already in ascending order.
  for (std::size_t i = 0; i < sheet.ColumnWidths.size(); ++i) {
    const double characters = std::max(0, sheet.ColumnWidths[i]);
    // Widths are stored in 1/256 of a character, here with one character and one pixel of room
    // added. For 10 characters and a "0" of 7 pixels: (10 + 1 + 1/7) * 256, rounded to 2853.
    const double width = std::round((characters + 1 + 1.0 / state.zero_width) * 256);
    const auto column = static_cast<std::uint16_t>(sheet.StartDataCol + i);
    std::uint8_t* data = RecordBuffer(11).data();
    PutU16(data, column);
    PutU16(data + 2, column);
    PutU16(data + 4, static_cast<std::uint16_t>(std::min(width, 65535.0)));
    PutU16(data + 6, kDefaultXF);
    PutU16(data + 8, 0);
    WriteRecord(kColInfo, 11);
  }
}

// ---- Column widths and row heights -----------------------------------------------------------

void TxlsWorkbookWriter::MeasureColumnWidth(std::uint16_t xf, std::u16string_view text,
                                            std::size_t column_position) {
  TState& state = State();
  if (column_position >= state.column_widths.size()) {
    throw EListError("Column position " + std::to_string(column_position) + " outside the " +
                     std::to_string(state.column_widths.size()) + " exported columns");
  }
  // Null for the default XF and for an XF not registered through this writer; both are measured in
  // the default font.
  const TxlsFont* font = FontOf(xf);
  std::u16string measured(text);
  // One more narrow letter leaves a little room beside the text.
  measured += u'I';
  const int pixels = std::max(0, measurer_.TextWidth(font ? *font : TxlsFont{}, measured));
  // Rounds up to whole characters: 50 pixels with a "0" of 7 pixels give (50 + 6) / 7 = 8. The
  // width only ever grows, so the widest text of the column decides.
  const int characters = (pixels + state.zero_width - 1) / state.zero_width;
  int& width = state.column_widths[column_position];
  if (characters > width) width = characters;
}

// Overwrites the widths in the COLINFO records of the latest sheet with the measured ones. It has
// to run before the next WriteSheetHead, which replaces both the widths and the position, and
// before FinishGlobals moves the records.
void TxlsWorkbookWriter::PatchColumnWidths() {
  TState& state = State();
  const std::uint64_t end = state.position;
  for (std::size_t i = 0; i < state.column_widths.size(); ++i) {
    // Widths beyond 255 characters are kept at 255 (the most a column can be).
    const int characters = std::clamp(state.column_widths[i], 0, 255);
    std::uint8_t width[2];
    // The cap of 255 also keeps the product, at most 65280, within 16 bits.
    PutU16(width, static_cast<std::uint16_t>(characters * 256));
    Seek(state.col_info_position + i * kColInfoRecordSize + kColInfoWidthOffset);
    WriteBytes(width, 2);
  }
  // Without this, the next record would be written over the sheet's column records.
  Seek(end);
}

void TxlsWorkbookWriter::UpdateRowHeight(std::uint16_t xf, std::int64_t row) {
  TState& state = State();
  // Row heights are collected only for sheets that announced images in their head.
  if (!state.has_images) return;
  const TxlsFont* font = FontOf(xf);
  if (font == nullptr || IsDefaultFont(*font)) return;
  const TxlsFontMetrics metrics = measurer_.FontMetrics(*font);
  // The larger of internal leading and descent counts twice, so that the space above and below the
  // letters is equal. Height 20, leading 4, descent 4 and no external leading give 2 * 4 + 12 + 0
  // + 1 = 21 pixels.
  const int pixels = 2 * std::max(metrics.InternalLeading, metrics.Descent) +
                     (metrics.Height - metrics.InternalLeading - metrics.Descent) +
                     metrics.ExternalLeading + 1;
  const int resolution = metrics.VerticalResolution > 0 ? metrics.VerticalResolution : 96;
  // An inch has 1440 twips, so 21 pixels at 96 per inch are 315 twips.
  const int twips = pixels * 1440 / resolution;
  auto [it, added] = state.row_heights.try_emplace(row, twips);
  // The tallest font in the row decides, in whatever order its cells are written.
  if (!added) it->second = std::max(it->second, twips);
}

const std::vector<int>& TxlsWorkbookWriter::ColumnWidths() const {
  return State().column_widths;
}

const std::map<std::int64_t, int>& TxlsWorkbookWriter::RowHeights() const {
  return State().row_heights;
}

TxlsColumnList& TxlsWorkbookWriter::ColumnRanges() {
  return State().column_ranges;
}

// ---- Cells -----------------------------------------------------------------------------------

void TxlsWorkbookWriter::CheckCell(std::int64_t row, std::int64_t col) const {
  // Rows and columns come in zero-based and are shown one-based in the messages, as Excel counts
  // them. The sheet state is tested first because the sheet list may still be empty.
  TState& state = State();
  if (!state.in_sheet) throw EXlsError("A cell is written outside a worksheet");
  const std::string sheet = Quoted(state.sheets.back().Name);
  if (row < 0 || row >= kMaxRows) {
    throw EXlsError("Sheet " + sheet + ": row " + std::to_string(row + 1) +
                    " lies beyond the 65536 rows of an Excel 97-2003 worksheet");
  }
  if (col < 0 || col >= kMaxCols) {
    throw EXlsError("Sheet " + sheet + ": column " + std::to_string(col + 1) +
                    " lies beyond the 256 columns of an Excel 97-2003 worksheet");
  }
}

// Checks the cell, widens the sheet's bounds and puts row, column and XF at data.
void TxlsWorkbookWriter::WriteCellHead(std::uint8_t* data, std::int64_t row, std::int64_t col,
                                       std::uint16_t xf) {
  // The data must already come from RecordBuffer, which would clear this head if it were called
  // afterwards. The check precedes the widening, so a rejected cell does not stretch the sheet's
  // bounds.
  CheckCell(row, col);
  Widen(State().sheets.back(), row, col);
  PutU16(data, static_cast<std::uint16_t>(row));
  PutU16(data + 2, static_cast<std::uint16_t>(col));
  PutU16(data + 4, xf);
}

void TxlsWorkbookWriter::WriteLabelSST(std::int64_t row, std::int64_t col, std::u16string_view text,
                                       std::uint16_t xf) {
  // WriteCellHead checks again, but only after the text has joined the shared strings; checking
  // here first keeps the text of a rejected cell out of them.
  CheckCell(row, col);
  const std::uint32_t index = State().strings.AddString(text);
  std::uint8_t* data = RecordBuffer(10).data();
  WriteCellHead(data, row, col, xf);
  PutU32(data + 6, index);
  WriteRecord(kLabelSST, 10);
}

void TxlsWorkbookWriter::WriteBoolErr(std::int64_t row, std::int64_t col, bool value,
                                      std::uint16_t xf) {
  std::uint8_t* data = RecordBuffer(8).data();
  WriteCellHead(data, row, col, xf);
  data[6] = value ? 1 : 0;
  data[7] = 0;  // a Boolean, not an error
  WriteRecord(kBoolErr, 8);
}

void TxlsWorkbookWriter::WriteNumber(std::int64_t row, std::int64_t col, double value,
                                     std::uint16_t xf) {
  std::uint8_t* data = RecordBuffer(14).data();
  WriteCellHead(data, row, col, xf);
  PutF64(data + 6, value);
  WriteRecord(kNumber, 14);
}

void TxlsWorkbookWriter::WriteDateTime(std::int64_t row, std::int64_t col, TDateTime value,
                                       std::uint16_t xf) {
  // A date is stored as a plain number; it is the number format registered with xf that makes
  // Excel show it as a date.
  WriteNumber(row, col, value.Value, xf);
}

// Gives a cell its format without a value; WriteExplicitCells uses it for empty texts.
void TxlsWorkbookWriter::WriteBlank(std::int64_t row, std::int64_t col, std::uint16_t xf) {
  std::uint8_t* data = RecordBuffer(6).data();
  WriteCellHead(data, row, col, xf);
  WriteRecord(kBlank, 6);
}

void TxlsWorkbookWriter::WriteFormula(std::int64_t row, std::int64_t col, std::uint16_t xf,
                                      TxlsAggregate aggregate, std::int64_t first_row,
                                      std::int64_t last_row) {
  // Excel's built-in function numbers for the aggregates. An aggregate without one raises here,
  // before anything is written.
  std::uint16_t function = 0;
  switch (aggregate) {
    case TxlsAggregate::aggSum:
      function = 4;
      break;
    case TxlsAggregate::aggAvg:
      function = 5;
      break;
    case TxlsAggregate::aggMin:
      function = 6;
      break;
    case TxlsAggregate::aggMax:
      function = 7;
      break;
    default:
      throw EXlsError("A formula needs an aggregate");
  }
  // Both ends of the range must be cells of the worksheet, as their rows are cut to 16 bits below.
  // The range always lies in the column of the formula itself.
  CheckCell(first_row, col);
  CheckCell(last_row, col);
  std::uint8_t* data = RecordBuffer(35).data();
  WriteCellHead(data, row, col, xf);
  // Cached result: 8 zero bytes.
  PutU16(data + 14, 0x0002);  // calculate on load
  // The area reference takes 9 bytes and the function call 4. Arguments precede the function, as
  // the expression is stored in postfix order.
  PutU16(data + 20, 13);      // formula length
  data[22] = 0x25;            // area reference
  PutU16(data + 23, static_cast<std::uint16_t>(first_row));
  PutU16(data + 25, static_cast<std::uint16_t>(last_row));
  // The two top bits mark row and column as relative, so column 2 is stored as 0xC002. A sum over
  // rows 1 to 10 of that column reads SUM(C2:C11) in Excel.
  PutU16(data + 27, static_cast<std::uint16_t>(col | 0xC000));  // relative row and column
  PutU16(data + 29, static_cast<std::uint16_t>(col | 0xC000));
  data[31] = 0x42;  // function with a variable argument count
  data[32] = 1;
  PutU16(data + 33, function);
  WriteRecord(kFormula, 35);
}

// ---- Worksheet tail --------------------------------------------------------------------------

void TxlsWorkbookWriter::WriteSheetTail(const TxlsSheetTail& tail) {
  // Explicit cells, merged ranges and link cells precede the window records; the link records
  // themselves come after the selection. That is why the valid links are walked twice.
  WriteExplicitCells(tail.Cells);
  WriteMergedCells(tail.MergedCells);
  for (const TxlsHyperlink& link : tail.Hyperlinks) {
    if (!link.IsValid()) continue;
    const std::uint16_t xf = RegisterCellFormat(link.Format, u"General");
    // Links count rows and columns from 1, the cell methods from 0. The cell shows the title; the
    // target follows in the HLINK record.
    WriteLabelSST(link.Row - 1, link.Col - 1, link.Title, xf);
  }
  WriteWindow2();
  WriteSelection();
  for (const TxlsHyperlink& link : tail.Hyperlinks) {
    if (link.IsValid()) WriteHyperlink(link);
  }
  // Notes and images, then the charts as further shapes of the sheet's drawing.
  std::vector<TxlsSheetDrawingObject> charts;
  if (!tail.Charts.empty()) {
    TState& state = State();
    if (!state.in_sheet) throw EXlsError("Charts are written outside a worksheet");
    // Set once and kept for the whole workbook: a single sheet with charts is enough for
    // FinishGlobals to write the references.
    state.has_charts = true;
    // The sheet's references use its place among the sheets written (EXTERNSHEET lists those).
    charts = ChartDrawingObjects(static_cast<std::uint16_t>(state.sheets.size() - 1), tail.Charts,
                                 state.column_ranges, state.sheets.back());
  }
  State().drawings.WriteSheetDrawing(*this, tail.Notes, tail.Images, charts);
  WriteEOF();
  // Allows the next WriteSheetHead or FinishGlobals; both refuse to run while a sheet is open.
  State().in_sheet = false;
}

void TxlsWorkbookWriter::WriteExplicitCells(const std::vector<TxlsCell>& cells) {
  for (const TxlsCell& cell : cells) {
    if (!cell.IsValid()) continue;
    const std::int64_t row = cell.Row - 1;
    const std::int64_t col = cell.Col - 1;
    CheckCell(row, col);
    // The number format depends on the cell's type: dates and numbers bring their own, while
    // Booleans and texts take "General".
    std::uint16_t xf = kDefaultXF;
    switch (cell.CellType) {
      case TxlsCellType::ctBoolean:
        xf = RegisterCellFormat(cell.Format, u"General");
        WriteBoolErr(row, col, cell.BooleanValue, xf);
        break;
      case TxlsCellType::ctDateTime:
        xf = RegisterCellFormat(cell.Format, cell.DateTimeFormat);
        WriteDateTime(row, col, cell.DateTimeValue, xf);
        break;
      case TxlsCellType::ctNumeric:
        xf = RegisterCellFormat(cell.Format, cell.NumericFormat);
        WriteNumber(row, col, cell.NumericValue, xf);
        break;
      case TxlsCellType::ctString:
        xf = RegisterCellFormat(cell.Format, u"General");
        if (cell.StringValue.empty()) {
          WriteBlank(row, col, xf);
        } else {
          WriteLabelSST(row, col, cell.StringValue, xf);
        }
        break;
    }
    // Uses the XF just registered, so an explicit cell in a large font raises its row like the
    // data cells do.
    UpdateRowHeight(xf, row);
  }
}

void TxlsWorkbookWriter::WriteMergedCells(const std::vector<TxlsMergedCells>& ranges) {
  std::vector<const TxlsMergedCells*> valid;
  for (const TxlsMergedCells& range : ranges) {
    if (!range.IsValid()) continue;
    // Both corners of all ranges are checked before the first record is written, so an invalid
    // range leaves no partial list in the sheet. The ranges count from 1 and the records from 0.
    CheckCell(range.FirstRow - 1, range.FirstCol - 1);
    CheckCell(range.LastRow - 1, range.LastCol - 1);
    valid.push_back(&range);
  }
  // As many records as it takes, each as full as the record buffer allows.
  for (std::size_t first = 0; first < valid.size(); first += kMergedRangesPerRecord) {
    // For example, 2000 valid ranges give one record with 1027 and a second with 973. Without a
    // valid range no record is written at all.
    const std::size_t count = std::min(kMergedRangesPerRecord, valid.size() - first);
    const std::size_t size = 2 + 8 * count;
    std::uint8_t* data = RecordBuffer(size).data();
    PutU16(data, static_cast<std::uint16_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
      const TxlsMergedCells& range = *valid[first + i];
      std::uint8_t* at = data + 2 + 8 * i;
      PutU16(at, range.FirstRow - 1);
      PutU16(at + 2, range.LastRow - 1);
      PutU16(at + 4, range.FirstCol - 1);
      PutU16(at + 6, range.LastCol - 1);
    }
    WriteRecord(kMergedCells, size);
  }
}

void TxlsWorkbookWriter::WriteWindow2() {
  PutU16(RecordBuffer(18).data(), 0x06B6);
  WriteRecord(kWindow2, 18);
}

void TxlsWorkbookWriter::WriteSelection() {
  std::uint8_t* data = RecordBuffer(16).data();
  data[0] = 3;          // pane
  PutU16(data + 7, 1);  // one range: A1 (all other values 0)
  WriteRecord(kSelection, 16);
}

void TxlsWorkbookWriter::WriteHyperlink(const TxlsHyperlink& link) {
  static const std::uint8_t kHyperlinkClass[16] = {0xD0, 0xC9, 0xEA, 0x79, 0xF9, 0xBA, 0xCE, 0x11,
                                                   0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B};
  static const std::uint8_t kUrlMoniker[16] = {0xE0, 0xC9, 0xEA, 0x79, 0xF9, 0xBA, 0xCE, 0x11,
                                               0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B};
  static const std::uint8_t kFileMoniker[16] = {0x03, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
  const std::uint16_t row = link.Row - 1;
  const std::uint16_t col = link.Col - 1;
  const std::u16string_view target = link.Target;
  // Measured in UTF-16 units. A URL of 20 units needs 60 + 40 = 100 bytes besides the title, a
  // file path of the same length 94 + 40 + 21 = 155.
  const std::size_t g = target.size();
  // Bytes besides the title's: the URL moniker, or the file moniker with the 8-bit path
  // (g bytes and its zero) before the UTF-16 one.
  const std::size_t fixed =
      link.Style == TxlsHyperlinkStyle::hlsURL ? 60 + 2 * g : 94 + 2 * g + (g + 1);
  if (fixed > kRecordBufferSize) {
    throw EXlsError("The hyperlink at row " + std::to_string(link.Row) + ", column " +
                    std::to_string(link.Col) + " has a target of " + std::to_string(g) +
                    " characters, too long for a hyperlink record");
  }
  // The display name is cut to what the record can hold (the cell keeps the whole title).
  const std::u16string_view title = CutText(link.Title, (kRecordBufferSize - fixed) / 2);
  // Must match exactly the bytes placed below; a change to the layout of either branch also needs
  // a change to the fixed part above.
  const std::size_t size = fixed + 2 * title.size();

  std::uint8_t* data = RecordBuffer(size).data();
  std::uint8_t* at = data;
  PutU16(at, row);
  PutU16(at + 2, row);
  PutU16(at + 4, col);
  PutU16(at + 6, col);
  std::memcpy(at + 8, kHyperlinkClass, 16);
  PutU32(at + 24, 2);           // stream version
  PutU32(at + 28, 0x00000017);  // moniker, absolute, site-gleaned description, display name
  // This length counts characters and includes the closing zero, while the target's lengths below
  // are in bytes.
  PutU32(at + 32, static_cast<std::uint32_t>(title.size() + 1));
  at = PutText(at + 36, title) + 2;  // and a zero character
  if (link.Style == TxlsHyperlinkStyle::hlsURL) {
    std::memcpy(at, kUrlMoniker, 16);
    // The byte length of the URL with its zero character: a target of 20 units gives 42.
    PutU32(at + 16, static_cast<std::uint32_t>(2 * g + 2));
    at = PutText(at + 20, target) + 2;
  } else {
    std::memcpy(at, kFileMoniker, 16);
    PutU16(at + 16, 0);  // up-level count
    // The 8-bit path: the target's Latin-1 characters, '?' for any other.
    PutU32(at + 18, static_cast<std::uint32_t>(g + 1));
    at += 22;
    // Characters from 0x80 to 0x9F also become '?'. Each unit yields exactly one byte, which the
    // length g + 1 written above depends on.
    for (char16_t c : target) *at++ = c <= 0x7F || (c >= 0xA0 && c <= 0xFF) ? c : '?';
    *at++ = 0;
    PutU16(at, 0xFFFF);
    PutU16(at + 2, 0xDEAD);
    // Steps over the two marker words and 20 bytes that stay zero from RecordBuffer.
    at += 4 + 20;
    // First the size of the whole block that follows, then that of the path alone; the 6 bytes
    // between them are the second length and the word after it. Unlike the URL, this path has no
    // closing zero.
    PutU32(at, static_cast<std::uint32_t>(2 * g + 6));
    PutU32(at + 4, static_cast<std::uint32_t>(2 * g));
    PutU16(at + 8, 3);
    at = PutText(at + 10, target);
  }
  WriteRecord(kHyperlink, size);

  if (link.ScreenTip.empty()) return;
  // The 12 bytes are the id and cell range, 10 together, and the closing zero character, so the
  // cut tip always fits into the record buffer.
  const std::u16string_view tip = CutText(link.ScreenTip, (kRecordBufferSize - 12) / 2);
  const std::size_t tip_size = 10 + 2 * (tip.size() + 1);
  // Reuses the buffer of the link record, which has already been written; tip points into the
  // link's own text and is not affected.
  data = RecordBuffer(tip_size).data();
  PutU16(data, kHyperlinkToolTip);
  PutU16(data + 2, row);
  PutU16(data + 4, row);
  PutU16(data + 6, col);
  PutU16(data + 8, col);
  PutText(data + 10, tip);
  WriteRecord(kHyperlinkToolTip, tip_size);
}

}  // namespace dv
