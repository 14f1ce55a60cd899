/*
 * Turns numbers, text and record data into the little-endian bytes of a BIFF8 stream. The Put
 * functions store into memory the caller has already sized, the Append functions grow a vector,
 * and the Write functions all end in WriteBiffBytes, where a failed stream raises the error. The
 * subclass constructors here build their complete data with a helper and hand it to TbiffRecord,
 * which checks the length once and owns the bytes from then on. Fields can be patched in place
 * until SaveToStream passes the data to WriteBiffRecord piece by piece.
 */
#include "export/biff_records.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "platform/exceptions.h"

namespace dv {

// Shifting instead of copying memory keeps the byte order independent of the host: 0x1234 is
// stored as 34 12.
void PutBiffU16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

void PutBiffU32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void PutBiffDouble(std::uint8_t* at, double value) {
  // The bytes are the raw bits of the double, so the build has to stop on a platform whose double
  // is not 64-bit IEEE 754.
  static_assert(std::numeric_limits<double>::is_iec559 && sizeof(double) == 8);
  std::uint64_t bits = 0;
  // Copying the bits into an integer lets the shifts below fix the byte order without breaking the
  // aliasing rules.
  std::memcpy(&bits, &value, sizeof bits);
  for (int i = 0; i < 8; ++i) at[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

std::uint16_t GetBiffU16(const std::uint8_t* at) {
  return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

std::uint32_t GetBiffU32(const std::uint8_t* at) {
  // Each byte is widened before the shift, because a byte of 0x80 or more shifted left by 24 as a
  // signed int would not fit.
  return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
         (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

void AppendBiffU8(std::vector<std::uint8_t>& data, std::uint8_t value) {
  data.push_back(value);
}

void AppendBiffU16(std::vector<std::uint8_t>& data, std::uint16_t value) {
  data.push_back(static_cast<std::uint8_t>(value));
  data.push_back(static_cast<std::uint8_t>(value >> 8));
}

void AppendBiffU32(std::vector<std::uint8_t>& data, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) data.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void AppendBiffUtf16(std::vector<std::uint8_t>& data, std::u16string_view text) {
  for (char16_t unit : text) AppendBiffU16(data, static_cast<std::uint16_t>(unit));
}

void AppendBiffString(std::vector<std::uint8_t>& data, std::u16string_view text,
                      TbiffCountWidth count_width) {
  const std::size_t limit = count_width == TbiffCountWidth::Byte ? 0xFF : 0xFFFF;
  // The length is checked before anything is appended, so a refused text leaves data as it was.
  if (text.size() > limit) {
    throw EAssertionFailed("Text of " + std::to_string(text.size()) +
                           " characters is too long for a record (at most " +
                           std::to_string(limit) + ")");
  }
  if (count_width == TbiffCountWidth::Byte) {
    AppendBiffU8(data, static_cast<std::uint8_t>(text.size()));
  } else {
    AppendBiffU16(data, static_cast<std::uint16_t>(text.size()));
  }
  // One wide character switches the whole text to UTF-16. U+00E9 alone is stored as E9 after
  // option 0, while U+03A9 alone becomes A9 03 after option 1. An empty text counts as Latin-1 and
  // gives just the count 0 and option 0.
  const bool latin1 = std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x100; });
  if (latin1) {
    AppendBiffU8(data, 0);
    for (char16_t unit : text) data.push_back(static_cast<std::uint8_t>(unit));
  } else {
    AppendBiffU8(data, 1);
    AppendBiffUtf16(data, text);
  }
}

void WriteBiffBytes(std::ostream& out, const void* bytes, std::size_t size) {
  // An empty vector may hand over a null pointer, so a size of 0 returns before the pointer or the
  // stream is touched.
  if (size == 0) return;
  out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
  if (!out) throw EFileError("Error writing output file");
}

void WriteBiffU16(std::ostream& out, std::uint16_t value) {
  std::uint8_t bytes[2];
  PutBiffU16(bytes, value);
  WriteBiffBytes(out, bytes, sizeof bytes);
}

void WriteBiffU32(std::ostream& out, std::uint32_t value) {
  std::uint8_t bytes[4];
  PutBiffU32(bytes, value);
  WriteBiffBytes(out, bytes, sizeof bytes);
}

void WriteBiffRecord(std::ostream& out, std::uint16_t id, const std::uint8_t* data,
                     std::size_t size) {
  // Checked before the header goes out, since a record cut off after its header would make a
  // reader take the following bytes for its data. The limit also guarantees that the size fits the
  // 16-bit field.
  if (size > kBiffMaxRecordData) {
    char name[8];
    std::snprintf(name, sizeof name, "0x%04X", id);
    throw EAssertionFailed(std::string("Record ") + name + " of " + std::to_string(size) +
                           " bytes exceeds the record limit of " +
                           std::to_string(kBiffMaxRecordData) + " bytes");
  }
  std::uint8_t header[4];
  PutBiffU16(header, id);
  PutBiffU16(header + 2, static_cast<std::uint16_t>(size));
  WriteBiffBytes(out, header, sizeof header);
  WriteBiffBytes(out, data, size);
}

// ---- TbiffRecord ------------------------------------------------------------------------------

TbiffRecord::TbiffRecord(std::uint16_t id, std::vector<std::uint8_t> data)
    : TbiffRecord(id, std::move(data), 0xFFFF) {}

// The parameter has been moved from by the time the body runs, so the check must look at data_ and
// not at data.
TbiffRecord::TbiffRecord(std::uint16_t id, std::vector<std::uint8_t> data, std::size_t max_size)
    : id_(id), data_(std::move(data)) {
  if (data_.size() > max_size) {
    throw EAssertionFailed("Record data of " + std::to_string(data_.size()) +
                           " bytes is longer than its size field allows (" +
                           std::to_string(max_size) + ")");
  }
}

TbiffRecord::~TbiffRecord() = default;

std::uint32_t TbiffRecord::DataSize() const {
  // The cast loses nothing for records built through the public constructor, which stops at 65535
  // bytes. A subclass that allows more has to override this, as TbiffMSODrawingGroup does, because
  // TotalSize and SaveToStream take the length from here.
  return static_cast<std::uint16_t>(data_.size());
}

std::uint32_t TbiffRecord::TotalSize() const {
  const std::uint32_t size = DataSize();
  // Rounds up to whole pieces; empty data still costs one header. 8220 bytes make 1 piece and 8224
  // bytes in total, 8221 bytes make 2 pieces and 8229. This must stay in step with the loop in
  // SaveToStream.
  const std::uint32_t pieces =
      size == 0 ? 1
                : static_cast<std::uint32_t>((size + kBiffContinuePiece - 1) / kBiffContinuePiece);
  std::uint32_t total = size + 4 * pieces;
  if (continuation_) total += continuation_->TotalSize();
  return total;
}

void TbiffRecord::SaveToStream(std::ostream& out) const {
  const std::size_t size = DataSize();
  std::size_t done = std::min(size, kBiffContinuePiece);
  // Written even when there is no data, so that the identifier always appears. With 20000 bytes
  // this call writes 8220, and the loop adds CONTINUE records of 8220 and 3560.
  WriteBiffRecord(out, id_, data_.data(), done);
  while (done < size) {
    const std::size_t piece = std::min(size - done, kBiffContinuePiece);
    WriteBiffRecord(out, kBiffContinue, data_.data() + done, piece);
    done += piece;
  }
  if (continuation_) continuation_->SaveToStream(out);
}

void TbiffRecord::Clear() {
  // The length stays the same, so TotalSize and the field offsets remain valid.
  std::fill(data_.begin(), data_.end(), std::uint8_t{0});
}

std::uint16_t TbiffRecord::Word(std::size_t offset) const {
  if (offset + 2 > data_.size()) throw EAssertionFailed("Record field outside its data");
  return GetBiffU16(data_.data() + offset);
}

void TbiffRecord::SetWord(std::size_t offset, std::uint16_t value) {
  if (offset + 2 > data_.size()) throw EAssertionFailed("Record field outside its data");
  PutBiffU16(data_.data() + offset, value);
}

std::uint32_t TbiffRecord::Long(std::size_t offset) const {
  if (offset + 4 > data_.size()) throw EAssertionFailed("Record field outside its data");
  return GetBiffU32(data_.data() + offset);
}

void TbiffRecord::SetLong(std::size_t offset, std::uint32_t value) {
  if (offset + 4 > data_.size()) throw EAssertionFailed("Record field outside its data");
  PutBiffU32(data_.data() + offset, value);
}

// ---- Subclasses -------------------------------------------------------------------------------

namespace {

std::vector<std::uint8_t> BoundSheetData(std::u16string_view name) {
  // The name length is kept in one byte at offset 6, so it is checked before the cast below could
  // cut it.
  if (name.size() > 0xFF) {
    throw EAssertionFailed("Sheet name of " + std::to_string(name.size()) +
                           " characters is too long for a BOUNDSHEET record");
  }
  std::vector<std::uint8_t> data;
  data.reserve(8 + 2 * name.size());
  // A placeholder that SetBofPosition overwrites. The record's size does not depend on the
  // position, so TotalSize is already right before the position is known.
  AppendBiffU32(data, 0);  // BOF position, set later
  AppendBiffU8(data, 0);   // visible
  AppendBiffU8(data, 0);   // worksheet
  AppendBiffU8(data, static_cast<std::uint8_t>(name.size()));
  AppendBiffU8(data, 1);  // UTF-16 characters
  AppendBiffUtf16(data, name);
  return data;
}

std::vector<std::uint8_t> TwoWords(std::uint16_t first, std::uint16_t second) {
  std::vector<std::uint8_t> data;
  AppendBiffU16(data, first);
  AppendBiffU16(data, second);
  return data;
}

std::vector<std::uint8_t> StyleData(std::uint16_t xf_index, std::uint8_t builtin_style,
                                    std::uint8_t level) {
  std::vector<std::uint8_t> data;
  // The flag shares the word with the index: XF 15 is stored as 0x800F, and XfIndex masks it back
  // to 15.
  AppendBiffU16(data, static_cast<std::uint16_t>(xf_index | 0x8000));
  AppendBiffU8(data, builtin_style);
  AppendBiffU8(data, level);
  return data;
}

std::vector<std::uint8_t> ExternSheetData(std::uint16_t sheet_count) {
  // The count takes 2 bytes and each sheet 6. 10922 sheets give 65534 bytes and pass, 10923 would
  // give 65540.
  if (2 + 6 * static_cast<std::size_t>(sheet_count) > 0xFFFF) {
    throw EAssertionFailed("Too many sheets for an EXTERNSHEET record: " +
                           std::to_string(sheet_count));
  }
  std::vector<std::uint8_t> data;
  data.reserve(2 + 6 * sheet_count);
  AppendBiffU16(data, sheet_count);
  for (std::uint16_t i = 0; i < sheet_count; ++i) {
    AppendBiffU16(data, 0);  // SUPBOOK index
    // First and last sheet are both i, so reference number i stands for exactly sheet i, and a
    // formula can use the sheet's zero-based position as its reference index.
    AppendBiffU16(data, i);  // first sheet
    AppendBiffU16(data, i);  // last sheet
  }
  return data;
}

}  // namespace

TbiffBoundSheet::TbiffBoundSheet(std::u16string_view name)
    : TbiffRecord(kBiffBoundSheet, BoundSheetData(name)) {}

TbiffCountry::TbiffCountry(std::uint16_t default_country, std::uint16_t windows_country)
    : TbiffRecord(kBiffCountry, TwoWords(default_country, windows_country)) {}

TbiffStyle::TbiffStyle(std::uint16_t xf_index, std::uint8_t builtin_style, std::uint8_t level)
    : TbiffRecord(kBiffStyle, StyleData(xf_index, builtin_style, level)) {}

TbiffSupbookInternal::TbiffSupbookInternal(std::uint16_t sheet_count)
    : TbiffRecord(kBiffSupbook, TwoWords(sheet_count, 0x0401)) {}

TbiffExternSheet::TbiffExternSheet(std::uint16_t sheet_count)
    : TbiffRecord(kBiffExternSheet, ExternSheetData(sheet_count)) {}

// The base class is initialised before data_size_, so StoredSize already sees the moved data. The
// size is fixed here, and DataSize returns it without the 16-bit cast of the base class.
TbiffMSODrawingGroup::TbiffMSODrawingGroup(std::vector<std::uint8_t> data)
    : TbiffRecord(kBiffMSODrawingGroup, std::move(data), 0xFFFFFFFFu),
      data_size_(static_cast<std::uint32_t>(StoredSize())) {}

}  // namespace dv
