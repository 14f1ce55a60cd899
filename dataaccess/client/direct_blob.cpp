/*
 * Fallbacks for blob operations a derived class does not override: they throw nothing and leave
 * the handle and buffers untouched.
 */
#include "dataaccess/client/direct_blob.h"

namespace dv {

void TDirBlob::Open() {
  status_ = bsNotImplemented;
}

void TDirBlob::Close() {
  status_ = bsNotImplemented;
}

void TDirBlob::CreateBlob() {
  status_ = bsNotImplemented;
}

void TDirBlob::DropBlob() {
  status_ = bsNotImplemented;
}

std::int64_t TDirBlob::ReadChunk(void* buffer, std::int64_t count) {
  (void)buffer, (void)count;
  status_ = bsNotImplemented;
  // Zero is a short chunk for any positive count, so a caller's read loop ends.
  return 0;
}

void TDirBlob::WriteChunk(const void* buffer, std::int64_t count) {
  (void)buffer, (void)count;
  status_ = bsNotImplemented;
}

}  // namespace dv
