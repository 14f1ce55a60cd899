// Test helper: splits a BIFF8 record stream into its records.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace dv::test {

// One record without its header; a Continue piece stays a record of its own and is not joined to
// the one before.
struct BiffRecord {
  std::uint16_t id = 0;
  std::vector<std::uint8_t> data;
};

// Empty input gives an empty list; a cut-off header or cut-off data throws, so a test can't pass
// on a partial list.
inline std::vector<BiffRecord> SplitBiffRecords(const std::string& bytes) {
  std::vector<BiffRecord> records;
  std::size_t pos = 0;
  // Plain char may be signed; without the cast a byte such as 0x85 could turn negative and spoil
  // the values combined below.
  auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(bytes[at]); };
  while (pos < bytes.size()) {
    if (bytes.size() - pos < 4) throw std::runtime_error("truncated record header");
    BiffRecord record;
    record.id = static_cast<std::uint16_t>(byte(pos) | byte(pos + 1) << 8);
    const std::size_t size = byte(pos + 2) | byte(pos + 3) << 8;
    pos += 4;
    if (bytes.size() - pos < size) throw std::runtime_error("truncated record data");
    record.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                       bytes.begin() + static_cast<std::ptrdiff_t>(pos + size));
    pos += size;
    records.push_back(std::move(record));
  }
  return records;
}

// Taking int lets a list mix characters with values above 127, such as 'T' and 0xE9; only the low
// 8 bits are kept.
inline std::vector<std::uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<std::uint8_t> bytes;
  for (int value : values) bytes.push_back(static_cast<std::uint8_t>(value));
  return bytes;
}

}  // namespace dv::test
