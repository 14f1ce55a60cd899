// Streams over the BLOB, memo and other long values of a dataset's current record. The stream
// reads and writes the value in place, in the record's BLOB cell of the row buffer
// (row_buffer.h): from the first write on, the record holds what was written. It keeps no copy.
//
// TZMemoStream serves values held in the record (BLOB kind 0, every MySQL value).
// TZBlobStream serves values kept on the server under a handle (BLOB kind 1): it loads the
// value through a blob object of the direct-access layer (direct_blob.h) when the record does
// not hold it yet, and writes a changed value back through the same object. The routines below
// it (ReadBlobObject ...) each run inside a transaction of the blob object's session: when the
// session has a connection object and no transaction is active, one is started for the work
// and ended afterwards, also after a failure, and the session's active mark is put back.
//
// A stream belongs to the thread of its dataset and lives while its caller reads or writes one
// value.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "dataaccess/client/direct_blob.h"
#include "dataaccess/datasets/row_buffer.h"
#include "platform/field.h"

namespace dv {

enum TBlobStreamMode : std::uint8_t { bmRead, bmWrite, bmReadWrite };

// The largest value a stream makes: the largest a MySQL column holds (LONGBLOB, 4 GiB - 1).
inline constexpr std::int64_t kMaxBlobValueSize = 0xFFFFFFFFll;
enum TSeekOrigin : std::uint8_t { soBeginning, soCurrent, soEnd };

// What a BLOB stream needs from the dataset that hands it out.
class TZBlobStreamSite {
 public:
  virtual ~TZBlobStreamSite() = default;
  // The main row buffer, whose field list describes the field.
  virtual TSqlBuffer& BlobRows() = 0;
  // The active record for the dataset's current state; nullptr when there is none.
  virtual TSqlRecord* ActiveRowBuffer() = 0;
  // True in the insert and edit states.
  virtual bool IsEditing() const = 0;
  // The field's modified mark (TBlobField.Modified).
  virtual bool IsFieldModified(const TField& field) const = 0;
  virtual void MarkFieldModified(TField& field) = 0;
  // Signals a field change to the dataset's data links.
  virtual void SignalFieldChange(TField& field) = 0;
  // For values kept on the server: the change cache (copies of rows before their pending
  // change; none by default) and the dataset's record number (1-based).
  virtual TSqlBuffer* BlobCache() { return nullptr; }
  virtual std::int64_t BlobRecNo() { return 0; }
};

// A stream over a value held in the record (BLOB kind 0).
class TZMemoStream {
 public:
  // EDatabaseError "Internal fatal error" when the main buffer does not describe the field,
  // "Not in Insert or Edit mode" when writing is asked for outside editing (and the field is
  // not modified already). Without an active record the stream stays closed and does nothing.
  // bmWrite empties the value at once.
  TZMemoStream(TZBlobStreamSite& site, TField& field, TBlobStreamMode mode);
  // When the stream changed the value: marks the field modified (if open) and signals the
  // field change; errors of either are swallowed.
  virtual ~TZMemoStream();
  TZMemoStream(const TZMemoStream&) = delete;
  TZMemoStream& operator=(const TZMemoStream&) = delete;

  // Up to count bytes from the position; the bytes copied (0 when closed, null, at or beyond
  // the end, or at a negative position).
  std::int64_t Read(void* buffer, std::int64_t count);
  // Writes at the position, growing the value as needed (a gap between the old end and the
  // position is filled with zero bytes); makes a null value present, even for 0 bytes. The
  // bytes written (0 when closed, at a negative position, or when the value would grow past
  // kMaxBlobValueSize: nothing is written then).
  std::int64_t Write(const void* buffer, std::int64_t count);
  // Moves the position (not limited to the value); the new position.
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin);
  // The value's size; 0 when closed or null.
  std::int64_t BlobSize() const;
  // Empties the value and makes it null; nothing when closed or null.
  void Truncate();

  bool Opened() const { return opened_; }
  bool Modified() const { return modified_; }
  std::int64_t Position() const { return position_; }
  TBlobStreamMode Mode() const { return mode_; }

 protected:
  TSqlBlobValue* Blob() const;
  bool ValueIsNull() const;
  // Counts the changes the stream made (writes and truncations).
  std::uint64_t ChangeCount() const { return change_count_; }

  TZBlobStreamSite& site_;
  TField& field_;
  TSqlBuffer& rows_;
  const TSqlFieldDescription* description_ = nullptr;
  TSqlRecord* record_ = nullptr;
  TBlobStreamMode mode_;
  bool opened_ = false;
  bool modified_ = false;
  std::int64_t position_ = 0;
  std::uint64_t change_count_ = 0;
};

// A stream over a value kept on the server under a handle (BLOB kind 1), moved through a blob
// object that the stream owns.
class TZBlobStream : public TZMemoStream {
 public:
  // As TZMemoStream; then, unless the mode is bmWrite, a value the record does not hold yet is
  // loaded (ReadBlobObject) into the record and, through StoreLoadedBlob, into the dataset's
  // main buffer and change cache; the cell's handle becomes the blob object's. The blob errors
  // of ReadBlobObject pass through.
  TZBlobStream(TZBlobStreamSite& site, TField& field, std::unique_ptr<TDirBlob> blob,
               TBlobStreamMode mode);
  // Writes a changed value back (as Flush) unless that was done for the last change; errors
  // cannot leave a destructor and are dropped here: callers that must know call Flush first.
  // Then, as TZMemoStream, marks the field modified and signals the field change.
  ~TZBlobStream() override;

  // When the stream changed the value since the last Flush: replaces the server's value with
  // the record's (ReplaceBlobObject) and gives the cell the blob object's new handle. Raises
  // "Can't create the blob" or "Can't remove the blob" when the blob object fails; the record
  // keeps the value and a later Flush tries again.
  void Flush();

  TDirBlob& BlobObject() const { return *blob_; }

 private:
  std::unique_ptr<TDirBlob> blob_;
  std::uint64_t flushed_changes_ = 0;
};

// EDatabaseError texts of the blob-object routines.
inline constexpr const char* kCantReadBlob = "Can't read the blob";
inline constexpr const char* kCantCreateBlob = "Can't create the blob";
inline constexpr const char* kCantRemoveBlob = "Can't remove the blob";
// The piece size of the blob-object routines.
inline constexpr std::int64_t kBlobChunkSize = 1024;

// The value the handle names, read in chunks of kBlobChunkSize until one comes back short;
// nothing (data untouched) for handle 0. "Can't read the blob" when the blob will not open.
void ReadBlobObject(TDirBlob& blob, std::string& data);
// Makes a new value on the server from data (in chunks of at most kBlobChunkSize); nothing for
// empty data. "Can't create the blob" when it cannot be made.
void WriteBlobObject(TDirBlob& blob, std::string_view data);
// Removes the value the handle names; nothing for handle 0. "Can't remove the blob" when it
// cannot be removed.
void DropBlobObject(TDirBlob& blob);
// In one transaction: drops the value a non-zero handle names, then writes data when there is
// any.
void ReplaceBlobObject(TDirBlob& blob, std::string_view data);
// Puts data into the record's BLOB cell of the column, in a block of its own (the cell's kind
// and handle stay). Nothing for no record or a column that is no BLOB column.
void CopyBlobInto(TSqlBuffer& buffer, const TSqlFieldDescription& description, TSqlRecord* record,
                  std::string_view data);
// Copies a value just loaded from the server into the dataset's current row of the main buffer
// (the row at rec_no - 1, only when it exists and data is not empty) and into the change
// cache's copy of that row (same record id) when there is one.
void StoreLoadedBlob(TSqlBuffer& rows, TSqlBuffer* cache, std::int64_t rec_no,
                     const TSqlFieldDescription& description, std::string_view data);

}  // namespace dv
