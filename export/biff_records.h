// Record framing of the BIFF8 "Workbook" stream and the record objects of the workbook globals.
//
// Every record is a 16-bit identifier, a 16-bit data size and the data, all little-endian. A
// record written directly holds at most kBiffMaxRecordData bytes (WriteBiffRecord refuses more).
// The tables of the globals substream (fonts, formats, cell formats, styles, palette, sheet list,
// drawing group) are built as record objects (TbiffRecord and its subclasses), which may be longer:
// SaveToStream cuts their data into pieces of kBiffContinuePiece bytes, the first under the
// record's own identifier, every further one as a CONTINUE record.
//
// Stream writes that fail (fewer bytes written than asked) raise EFileError "Error writing output
// file". A record object owns its data and its continuation record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string_view>
#include <vector>

namespace dv {

inline constexpr std::size_t kBiffMaxRecordData = 8224;  // data bytes of one record
inline constexpr std::size_t kBiffContinuePiece = 8220;  // piece size when saving record objects

// Record identifiers of the globals tables.
inline constexpr std::uint16_t kBiffContinue = 0x003C;
inline constexpr std::uint16_t kBiffFont = 0x0031;
inline constexpr std::uint16_t kBiffFormat = 0x041E;
inline constexpr std::uint16_t kBiffXF = 0x00E0;
inline constexpr std::uint16_t kBiffStyle = 0x0293;
inline constexpr std::uint16_t kBiffPalette = 0x0092;
inline constexpr std::uint16_t kBiffBoundSheet = 0x0085;
inline constexpr std::uint16_t kBiffCountry = 0x008C;
inline constexpr std::uint16_t kBiffSupbook = 0x01AE;
inline constexpr std::uint16_t kBiffExternSheet = 0x0017;
inline constexpr std::uint16_t kBiffMSODrawingGroup = 0x00EB;
inline constexpr std::uint16_t kBiffSST = 0x00FC;

// ---- Little-endian values ---------------------------------------------------------------------

void PutBiffU16(std::uint8_t* at, std::uint16_t value);
void PutBiffU32(std::uint8_t* at, std::uint32_t value);
void PutBiffDouble(std::uint8_t* at, double value);  // IEEE 754 binary64
std::uint16_t GetBiffU16(const std::uint8_t* at);
std::uint32_t GetBiffU32(const std::uint8_t* at);

void AppendBiffU8(std::vector<std::uint8_t>& data, std::uint8_t value);
void AppendBiffU16(std::vector<std::uint8_t>& data, std::uint16_t value);
void AppendBiffU32(std::vector<std::uint8_t>& data, std::uint32_t value);
// The code units of text as UTF-16LE.
void AppendBiffUtf16(std::vector<std::uint8_t>& data, std::u16string_view text);

// How a BIFF8 string gives its character count.
enum class TbiffCountWidth : std::uint8_t { Byte, Word };

// Appends a BIFF8 string: the character count (one byte or a word), the option byte, then the
// characters: option 0 and one byte per character when every character is below U+0100 (Latin-1),
// else option 1 and UTF-16LE. Raises EAssertionFailed when the text is longer than the count can
// say (255 or 65535 characters).
void AppendBiffString(std::vector<std::uint8_t>& data, std::u16string_view text,
                      TbiffCountWidth count_width);

// ---- Writing to the stream --------------------------------------------------------------------

// Writes size bytes; raises EFileError "Error writing output file" when the stream fails.
void WriteBiffBytes(std::ostream& out, const void* bytes, std::size_t size);
void WriteBiffU16(std::ostream& out, std::uint16_t value);
void WriteBiffU32(std::ostream& out, std::uint32_t value);
// One record: identifier, size, data. Raises EAssertionFailed when size exceeds
// kBiffMaxRecordData (nothing is written then).
void WriteBiffRecord(std::ostream& out, std::uint16_t id, const std::uint8_t* data,
                     std::size_t size);

// ---- Record objects ---------------------------------------------------------------------------

// A record of the globals tables: identifier, data (owned) and an optional continuation record
// saved right after it. The data size is a 16-bit number (construction refuses longer data).
class TbiffRecord {
 public:
  // Takes over the data. Raises EAssertionFailed for data longer than 65535 bytes.
  TbiffRecord(std::uint16_t id, std::vector<std::uint8_t> data);
  virtual ~TbiffRecord();
  TbiffRecord(const TbiffRecord&) = delete;
  TbiffRecord& operator=(const TbiffRecord&) = delete;

  std::uint16_t Id() const { return id_; }
  virtual std::uint32_t DataSize() const;
  // The number of bytes SaveToStream writes: every piece with its 4-byte header, and the
  // continuation record's TotalSize.
  std::uint32_t TotalSize() const;
  // Writes the identifier and the first piece (the whole data when it is at most
  // kBiffContinuePiece bytes), then CONTINUE records of at most kBiffContinuePiece bytes for the
  // rest; then the continuation record, saved the same way.
  virtual void SaveToStream(std::ostream& out) const;
  // Zero-fills the data.
  void Clear();

  std::uint8_t* Data() { return data_.data(); }
  const std::uint8_t* Data() const { return data_.data(); }
  TbiffRecord* Continuation() const { return continuation_.get(); }
  void SetContinuation(std::unique_ptr<TbiffRecord> record) { continuation_ = std::move(record); }

 protected:
  // For subclasses whose data size has another limit.
  TbiffRecord(std::uint16_t id, std::vector<std::uint8_t> data, std::size_t max_size);
  // Bounds-checked 16/32-bit fields of the data (EAssertionFailed outside it).
  std::uint16_t Word(std::size_t offset) const;
  void SetWord(std::size_t offset, std::uint16_t value);
  std::uint32_t Long(std::size_t offset) const;
  void SetLong(std::size_t offset, std::uint32_t value);
  std::size_t StoredSize() const { return data_.size(); }

 private:
  std::uint16_t id_;
  std::vector<std::uint8_t> data_;
  std::unique_ptr<TbiffRecord> continuation_;
};

// BOUNDSHEET: BOF position (u32), visibility 0, sheet type 0 (worksheet), name length (u8),
// option byte 1, the name in UTF-16. Names of more than 255 characters are refused
// (EAssertionFailed).
class TbiffBoundSheet : public TbiffRecord {
 public:
  explicit TbiffBoundSheet(std::u16string_view name);
  std::uint32_t BofPosition() const { return Long(0); }
  void SetBofPosition(std::uint32_t position) { SetLong(0, position); }
};

// COUNTRY: default country and Windows country.
class TbiffCountry : public TbiffRecord {
 public:
  explicit TbiffCountry(std::uint16_t default_country = 1, std::uint16_t windows_country = 1);
  std::uint16_t DefaultCountry() const { return Word(0); }
  std::uint16_t WindowsCountry() const { return Word(2); }
};

// FONT (16 + 2 x name length bytes; built by the format tables).
class TbiffFont : public TbiffRecord {
 public:
  explicit TbiffFont(std::vector<std::uint8_t> data) : TbiffRecord(kBiffFont, std::move(data)) {}
  std::uint16_t Height() const { return Word(0); }
  std::uint16_t ColorIndex() const { return Word(4); }
  std::uint16_t Weight() const { return Word(6); }
};

// FORMAT: FORMAT identifier, then the number-format text.
class TbiffFormat : public TbiffRecord {
 public:
  explicit TbiffFormat(std::vector<std::uint8_t> data)
      : TbiffRecord(kBiffFormat, std::move(data)) {}
  std::uint16_t FormatId() const { return Word(0); }
};

// STYLE of a built-in style: XF index with the built-in flag 0x8000, style number, level.
class TbiffStyle : public TbiffRecord {
 public:
  TbiffStyle(std::uint16_t xf_index, std::uint8_t builtin_style, std::uint8_t level = 0xFF);
  std::uint16_t XfIndex() const { return Word(0) & 0x0FFF; }
};

// XF (20 bytes): font index at 0, format identifier at 2, type and protection at 4, alignment
// at 6, used attributes at 8, line styles at 10, colours at 12, 14 (32 bits) and 18.
class TbiffXF : public TbiffRecord {
 public:
  explicit TbiffXF(std::vector<std::uint8_t> data) : TbiffRecord(kBiffXF, std::move(data)) {}
  std::uint16_t FontIndex() const { return Word(0); }
  void SetFontIndex(std::uint16_t index) { SetWord(0, index); }
  std::uint16_t FormatId() const { return Word(2); }
  void SetFormatId(std::uint16_t id) { SetWord(2, id); }
  using TbiffRecord::Long;
  using TbiffRecord::SetLong;
  using TbiffRecord::SetWord;
  using TbiffRecord::Word;
};

// SUPBOOK of the workbook itself: the number of sheets, then 0x0401.
class TbiffSupbookInternal : public TbiffRecord {
 public:
  explicit TbiffSupbookInternal(std::uint16_t sheet_count);
};

// EXTERNSHEET with one reference per sheet: the count, then for each sheet i SUPBOOK index 0,
// first sheet i, last sheet i. More than 10922 sheets are refused (EAssertionFailed).
class TbiffExternSheet : public TbiffRecord {
 public:
  explicit TbiffExternSheet(std::uint16_t sheet_count);
};

// MSODRAWINGGROUP: its data size is a 32-bit number, so a drawing group longer than 65535 bytes
// is saved whole (in CONTINUE pieces).
class TbiffMSODrawingGroup : public TbiffRecord {
 public:
  explicit TbiffMSODrawingGroup(std::vector<std::uint8_t> data);
  std::uint32_t DataSize() const override { return data_size_; }

 private:
  std::uint32_t data_size_;
};

}  // namespace dv
