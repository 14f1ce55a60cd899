/*
 * Moves bytes between a caller and the BLOB cell of one record, and for server-held values also
 * between that cell and a blob object. The memo stream's constructor settles the field
 * description, record and open state that later calls rely on; writes and truncations then raise a
 * change counter. The server-side stream loads the cell when it is created and compares that
 * counter with the last flushed count to decide whether to write back. Its destructor flushes
 * first, and the base destructor then marks the field and signals the change. The free routines
 * below wrap the blob object's calls in a transaction, and the stream goes through them rather
 * than calling the object directly.
 */
#include "dataaccess/datasets/blob_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "platform/exceptions.h"

namespace dv {

TZMemoStream::TZMemoStream(TZBlobStreamSite& site, TField& field, TBlobStreamMode mode)
    : site_(site), field_(field), rows_(site.BlobRows()), mode_(mode) {
  description_ = rows_.Fields().FindBoundTo(&field);
  if (description_ == nullptr) throw EDatabaseError("Internal fatal error");
  record_ = site.ActiveRowBuffer();
  if (record_ == nullptr) return;
  // A field already marked modified passes even outside editing, so a later stream on the same
  // pending change can still be opened for writing.
  if (!site.IsFieldModified(field) && mode != bmRead && !site.IsEditing())
    throw EDatabaseError("Not in Insert or Edit mode");
  // A description that is no BLOB column has no value to stream.
  if (rows_.BlobOf(*description_, record_) == nullptr) {
    record_ = nullptr;
    return;
  }
  // Must be set before Truncate, which does nothing on a closed stream. On a value that is already
  // null Truncate also returns early, so opening with bmWrite then records no change.
  opened_ = true;
  if (mode == bmWrite) Truncate();
}

// The two steps have separate try blocks so that a failure to mark the field does not keep the
// data links from hearing of the change.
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

// Looks the cell up on each call instead of keeping a pointer. Callers test opened_ first or check
// the result for nullptr.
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
  // The position is known to lie inside the value here, so the subtraction is positive and the sum
  // position plus n cannot overflow.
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
  // With a 3-byte value, position 5 and count 2, the value grows to 7 bytes and bytes 3 and 4 are
  // zero. A write inside the value leaves its length alone.
  if (end > static_cast<std::int64_t>(blob->Data.size()))
    blob->Data.resize(static_cast<std::size_t>(end), '\0');
  if (count > 0)
    std::memcpy(blob->Data.data() + position_, buffer, static_cast<std::size_t>(count));
  position_ = end;
  modified_ = true;
  ++change_count_;
  return count;
}

std::int64_t TZMemoStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  // The sum is made in 128 bits and then clamped, so an extreme offset cannot wrap around. A
  // negative result is kept as the position, and Read and Write then return 0 until the next Seek.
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
  // Swapping with an empty string gives the memory back at once; clear() would usually keep the
  // block allocated.
  std::string().swap(Blob()->Data);
  modified_ = true;
  ++change_count_;
}

// ---- Values kept on the server ------------------------------------------------------------

namespace {

// The transaction a blob-object routine runs in: started for the work when the session can
// start one (it has a connection object) and none is active, ended afterwards with the
// session's active mark put back to inactive.
class BlobTransaction {
 public:
  // transact_ stays null when a transaction is already active, so the destructor leaves the outer
  // transaction to whoever started it.
  explicit BlobTransaction(TDirTransact* transact) {
    if (transact == nullptr || transact->Connect() == nullptr || transact->Active()) return;
    transact_ = transact;
    transact_->StartTransaction();
  }
  ~BlobTransaction() {
    if (transact_ == nullptr) return;
    try {
      transact_->EndTransaction();
    } catch (...) {
      // The work's own outcome is what the caller hears about.
    }
    transact_->RestoreActive(false);
  }
  BlobTransaction(const BlobTransaction&) = delete;
  BlobTransaction& operator=(const BlobTransaction&) = delete;

 private:
  TDirTransact* transact_ = nullptr;
};

// Sends 2500 bytes as chunks of 1024, 1024 and 452. The callers hold the transaction and skip
// empty data, for which this would create a value without content.
void WriteChunks(TDirBlob& blob, std::string_view data) {
  blob.CreateBlob();
  if (blob.Status() != bsOk) throw EDatabaseError(kCantCreateBlob);
  for (std::size_t done = 0; done < data.size();) {
    const std::size_t n =
        std::min<std::size_t>(static_cast<std::size_t>(kBlobChunkSize), data.size() - done);
    blob.WriteChunk(data.data() + done, static_cast<std::int64_t>(n));
    done += n;
  }
  blob.Close();
}

void DropValue(TDirBlob& blob) {
  blob.DropBlob();
  if (blob.Status() != bsOk) throw EDatabaseError(kCantRemoveBlob);
  blob.Close();
}

// Splits the handle into its 32-bit halves: 0x0000000500000007 is stored as low 7 and high 5.
void SetCellHandle(TSqlBlobValue& cell, std::uint64_t handle) {
  cell.HandleLow = static_cast<std::uint32_t>(handle);
  cell.HandleHigh = static_cast<std::uint32_t>(handle >> 32);
}

}  // namespace

void ReadBlobObject(TDirBlob& blob, std::string& data) {
  if (blob.Handle() == 0) return;
  BlobTransaction transaction(blob.Transact());
  blob.Open();
  if (blob.Status() != bsOk) throw EDatabaseError(kCantReadBlob);
  std::string block;
  std::size_t total = 0;
  // The block grows by one chunk per round and is cut to the bytes read at the end. A value of
  // exactly 2048 bytes needs a third read, which returns 0 and ends the loop.
  for (;;) {
    block.resize(total + static_cast<std::size_t>(kBlobChunkSize));
    std::int64_t n = blob.ReadChunk(block.data() + total, kBlobChunkSize);
    // A chunk never fills more than it was given.
    n = std::clamp<std::int64_t>(n, 0, kBlobChunkSize);
    total += static_cast<std::size_t>(n);
    if (n < kBlobChunkSize) break;
  }
  block.resize(total);
  blob.Close();
  // The caller's string is replaced after the last read and the close, so an exception before this
  // point leaves it as it was.
  data = std::move(block);
}

void WriteBlobObject(TDirBlob& blob, std::string_view data) {
  if (data.empty()) return;
  BlobTransaction transaction(blob.Transact());
  WriteChunks(blob, data);
}

void DropBlobObject(TDirBlob& blob) {
  if (blob.Handle() == 0) return;
  BlobTransaction transaction(blob.Transact());
  DropValue(blob);
}

void ReplaceBlobObject(TDirBlob& blob, std::string_view data) {
  BlobTransaction transaction(blob.Transact());
  if (blob.Handle() != 0) DropValue(blob);
  if (!data.empty()) WriteChunks(blob, data);
}

// Changes the cell's bytes and nothing else; the field's null mark stays as it is.
void CopyBlobInto(TSqlBuffer& buffer, const TSqlFieldDescription& description, TSqlRecord* record,
                  std::string_view data) {
  TSqlBlobValue* cell = buffer.BlobOf(description, record);
  if (cell == nullptr) return;
  std::string(data).swap(cell->Data);
}

void StoreLoadedBlob(TSqlBuffer& rows, TSqlBuffer* cache, std::int64_t rec_no,
                     const TSqlFieldDescription& description, std::string_view data) {
  // The site's default record number 0 gives position -1 and so stores nothing.
  const std::int64_t position = rec_no - 1;
  if (data.empty() || position < 0 || position >= rows.Count()) return;
  TSqlRecord* row = rows.RecordAt(static_cast<std::int32_t>(position));
  CopyBlobInto(rows, description, row, data);
  if (cache == nullptr) return;
  for (std::int32_t i = 0; i < cache->Count(); ++i) {
    TSqlRecord* cached = cache->RecordAt(i);
    // Rows are matched by id because a row's place in the cache says nothing about its place in
    // the main buffer. The search stops at the first match.
    if (cached->Id == row->Id) {
      CopyBlobInto(*cache, description, cached, data);
      break;
    }
  }
}

TZBlobStream::TZBlobStream(TZBlobStreamSite& site, TField& field, std::unique_ptr<TDirBlob> blob,
                           TBlobStreamMode mode)
    : TZMemoStream(site, field, mode), blob_(std::move(blob)) {
  if (!blob_) throw EDatabaseError("Internal fatal error");
  TSqlBlobValue* cell = Blob();
  if (cell == nullptr) return;
  // An empty cell is taken as not loaded yet. The load does not raise the change count, so a
  // stream that merely reads has nothing to flush.
  if (mode != bmWrite && cell->Data.empty()) {
    std::string data;
    ReadBlobObject(*blob_, data);
    cell->Data = data;
    StoreLoadedBlob(rows_, site.BlobCache(), site.BlobRecNo(), *description_, data);
  }
  SetCellHandle(*cell, blob_->Handle());
}

void TZBlobStream::Flush() {
  if (!Opened() || ChangeCount() == flushed_changes_) return;
  TSqlBlobValue* cell = Blob();
  // A null value is passed as empty data, which makes ReplaceBlobObject drop the old value and
  // write no new one.
  ReplaceBlobObject(*blob_, ValueIsNull() ? std::string_view() : std::string_view(cell->Data));
  SetCellHandle(*cell, blob_->Handle());
  // Set last, so that an exception above leaves the change pending for the next Flush.
  flushed_changes_ = ChangeCount();
}

// Runs before the base destructor, while blob_ and the record cell can still be used.
TZBlobStream::~TZBlobStream() {
  try {
    Flush();
  } catch (...) {
    // A destructor cannot report it; Flush is the caller's way to hear about it.
  }
}

}  // namespace dv
