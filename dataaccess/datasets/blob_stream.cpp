#include "dataaccess/datasets/blob_stream.h"

#include <cstring>
#include <limits>

#include "platform/exceptions.h"

namespace dv {

TZMemoStream::TZMemoStream(TZBlobStreamSite& site, TField& field, TBlobStreamMode mode)
    : site_(site), field_(field), rows_(site.BlobRows()), mode_(mode) {
  description_ = rows_.Fields().FindBoundTo(&field);
  if (description_ == nullptr) throw EDatabaseError("Internal fatal error");
  record_ = site.ActiveRowBuffer();
  if (record_ == nullptr) return;
  if (!site.IsFieldModified(field) && mode != bmRead && !site.IsEditing())
    throw EDatabaseError("Not in Insert or Edit mode");
  // A description that is no BLOB column has no value to stream.
  if (rows_.BlobOf(*description_, record_) == nullptr) {
    record_ = nullptr;
    return;
  }
  opened_ = true;
  if (mode == bmWrite) Truncate();
}

TZMemoStream::~TZMemoStream() {
  if (!modified_) return;
  try {
    if (opened_) site_.MarkFieldModified(field_);
  } catch (...) {
  }
  try {
    site_.SignalFieldChange(field_);
  } catch (...) {
  }
}

TSqlBlobValue* TZMemoStream::Blob() const {
  return opened_ ? rows_.BlobOf(*description_, record_) : nullptr;
}

bool TZMemoStream::ValueIsNull() const {
  return rows_.IsFieldNull(*description_, record_);
}

std::int64_t TZMemoStream::BlobSize() const {
  if (!opened_ || ValueIsNull()) return 0;
  return static_cast<std::int64_t>(Blob()->Data.size());
}

std::int64_t TZMemoStream::Read(void* buffer, std::int64_t count) {
  if (!opened_ || ValueIsNull() || count <= 0 || position_ < 0) return 0;
  const std::string& data = Blob()->Data;
  const std::int64_t size = static_cast<std::int64_t>(data.size());
  if (position_ >= size) return 0;
  const std::int64_t n = std::min(count, size - position_);
  std::memcpy(buffer, data.data() + position_, static_cast<std::size_t>(n));
  position_ += n;
  return n;
}

std::int64_t TZMemoStream::Write(const void* buffer, std::int64_t count) {
  if (!opened_ || position_ < 0 || count < 0) return 0;
  // No value grows beyond what a column can hold: a write that would is refused whole.
  if (position_ > kMaxBlobValueSize || count > kMaxBlobValueSize - position_) return 0;
  TSqlBlobValue* blob = Blob();
  if (ValueIsNull()) {
    // Nothing of an earlier value shows through a new one.
    blob->Data.clear();
    rows_.SetFieldNull(*description_, false, record_);
  }
  const std::int64_t end = position_ + count;
  if (end > static_cast<std::int64_t>(blob->Data.size()))
    blob->Data.resize(static_cast<std::size_t>(end), '\0');
  if (count > 0)
    std::memcpy(blob->Data.data() + position_, buffer, static_cast<std::size_t>(count));
  position_ = end;
  modified_ = true;
  return count;
}

std::int64_t TZMemoStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  __int128 base = 0;
  if (origin == soCurrent) base = position_;
  if (origin == soEnd) base = BlobSize();
  const __int128 target = base + offset;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  position_ = target > kMax ? kMax : (target < kMin ? kMin : static_cast<std::int64_t>(target));
  return position_;
}

void TZMemoStream::Truncate() {
  if (!opened_ || ValueIsNull()) return;
  position_ = 0;
  rows_.SetFieldNull(*description_, true, record_);
  std::string().swap(Blob()->Data);
  modified_ = true;
}

}  // namespace dv
