// Streams over the BLOB, memo and other long values of a dataset's current record. The stream
// reads and writes the value in place, in the record's BLOB cell of the row buffer
// (row_buffer.h): from the first write on, the record holds what was written. It keeps no copy.
//
// A stream belongs to the thread of its dataset and lives while its caller reads or writes one
// value.
#pragma once

#include <cstdint>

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

 private:
  TSqlBlobValue* Blob() const;
  bool ValueIsNull() const;

  TZBlobStreamSite& site_;
  TField& field_;
  TSqlBuffer& rows_;
  const TSqlFieldDescription* description_ = nullptr;
  TSqlRecord* record_ = nullptr;
  TBlobStreamMode mode_;
  bool opened_ = false;
  bool modified_ = false;
  std::int64_t position_ = 0;
};

}  // namespace dv
