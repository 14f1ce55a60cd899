// A blob object of the direct-access layer: a long value kept on the server under an 8-byte
// handle, read and written in chunks inside a session's transaction. A database family whose
// rows carry such handles derives its own class; the MySQL family keeps every long value in
// the row and hands out none (TDirQuery::CreateBlobObject answers nullptr).
//
// Calling order: Open, ReadChunk until a chunk comes back short, Close; or CreateBlob,
// WriteChunk for every piece, Close (the handle then names the new value); or DropBlob, Close.
// Status tells how the last operation went (bsOk = 1). The object does not own its session.
//
// A blob object belongs to the thread of its session.
#pragma once

#include <cstdint>

#include "dataaccess/client/direct_access.h"

namespace dv {

// Status of a blob object's last operation.
enum TDirBlobStatus : std::uint8_t {
  bsNone = 0,
  bsOk = 1,
  bsFail = 2,
  bsNotImplemented = 3,
};

class TDirBlob : public TObject {
 public:
  TDirBlob(TDirTransact* transact, std::uint64_t handle) : transact_(transact), handle_(handle) {}
  ~TDirBlob() override = default;
  TDirBlob(const TDirBlob&) = delete;
  TDirBlob& operator=(const TDirBlob&) = delete;

  TDirBlobStatus Status() const { return status_; }
  // The server's handle of the value; 0 when there is none.
  std::uint64_t Handle() const { return handle_; }
  void SetHandle(std::uint64_t value) { handle_ = value; }
  // The session whose transaction the operations run in (not owned).
  TDirTransact* Transact() const { return transact_; }

  // Base: every operation sets bsNotImplemented; ReadChunk answers 0.
  virtual void Open();
  virtual void Close();
  // Makes a new, empty value and takes its handle.
  virtual void CreateBlob();
  // Removes the value the handle names.
  virtual void DropBlob();
  // Up to count bytes of the open value into buffer; the bytes read.
  virtual std::int64_t ReadChunk(void* buffer, std::int64_t count);
  // Appends count bytes to the value being created.
  virtual void WriteChunk(const void* buffer, std::int64_t count);

 protected:
  TDirTransact* transact_;  // not owned
  std::uint64_t handle_;
  TDirBlobStatus status_ = bsNone;
};

}  // namespace dv
