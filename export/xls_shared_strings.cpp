#include "export/xls_shared_strings.h"

#include <algorithm>

#include "export/biff_records.h"
#include "platform/exceptions.h"

namespace dv {

namespace {

bool IsHighSurrogate(char16_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(char16_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

// How many of the count units from text[pos] go into one piece: all that fit, less one when
// the last would leave a surrogate pair divided.
std::size_t PieceLength(std::u16string_view text, std::size_t pos, std::size_t fit) {
  std::size_t take = std::min(fit, text.size() - pos);
  if (take > 1 && pos + take < text.size() && IsHighSurrogate(text[pos + take - 1]) &&
      IsLowSurrogate(text[pos + take])) {
    --take;
  }
  return take;
}

// Builds the SST record and its CONTINUE records one at a time in a record buffer.
class TsstRecordWriter {
 public:
  explicit TsstRecordWriter(std::ostream& out) : out_(out) { data_.reserve(kBiffMaxRecordData); }

  std::size_t Size() const { return data_.size(); }
  std::size_t Room() const { return kBiffMaxRecordData - data_.size(); }
  bool InFirstRecord() const { return id_ == kBiffSST; }
  std::vector<std::uint8_t>& Data() { return data_; }

  // Writes the record being filled and starts a CONTINUE record.
  void Continue() {
    Flush();
    id_ = kBiffContinue;
  }
  void Flush() {
    WriteBiffRecord(out_, id_, data_.data(), data_.size());
    data_.clear();
  }

 private:
  std::ostream& out_;
  std::uint16_t id_ = kBiffSST;
  std::vector<std::uint8_t> data_;
};

}  // namespace

std::uint32_t TsstStrings::AddString(std::u16string_view text) {
  if (text.size() > kMaxTextLength) {
    std::size_t length = kMaxTextLength;
    if (IsHighSurrogate(text[length - 1]) && IsLowSurrogate(text[length])) --length;
    text = text.substr(0, length);
    ++cut_count_;
  }
  ++total_count_;
  if (auto found = index_.find(text); found != index_.end()) return found->second;
  const auto index = static_cast<std::uint32_t>(entries_.size());
  auto added = index_.emplace(std::u16string(text), index).first;
  entries_.push_back(&added->first);
  return index;
}

void TsstStrings::SaveToStream(std::ostream& out) const {
  TsstRecordWriter writer(out);
  AppendBiffU32(writer.Data(), total_count_);
  AppendBiffU32(writer.Data(), UniqueCount());
  const std::size_t counts_size = writer.Size();

  for (const std::u16string* entry : entries_) {
    const std::u16string& text = *entry;
    const std::size_t size = 3 + 2 * text.size();
    if (size > writer.Room()) {
      // The SST record keeps its first entry (or that entry's first piece).
      const bool split_here = writer.InFirstRecord() && writer.Size() == counts_size;
      if (!split_here) writer.Continue();
    }
    AppendBiffU16(writer.Data(), static_cast<std::uint16_t>(text.size()));
    AppendBiffU8(writer.Data(), 1);
    std::size_t pos = 0;
    while (true) {
      const std::size_t take = PieceLength(text, pos, writer.Room() / 2);
      AppendBiffUtf16(writer.Data(), std::u16string_view(text).substr(pos, take));
      pos += take;
      if (pos == text.size()) break;
      writer.Continue();
      AppendBiffU8(writer.Data(), 1);
    }
  }
  writer.Flush();
}

}  // namespace dv
