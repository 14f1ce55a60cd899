// What the export tests read of a written workbook: the "Workbook" stream taken out of its
// compound document (a file that is no compound document is taken as the stream itself), and
// that stream cut into its BIFF records.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace dv::test {

inline std::uint16_t U16(std::string_view bytes, std::size_t at) {
  if (at + 2 > bytes.size()) return 0;
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                    static_cast<std::uint8_t>(bytes[at + 1]) << 8);
}
inline std::uint32_t U32(std::string_view bytes, std::size_t at) {
  return U16(bytes, at) | static_cast<std::uint32_t>(U16(bytes, at + 2)) << 16;
}
inline double F64(std::string_view bytes, std::size_t at) {
  double value = 0;
  if (at + 8 <= bytes.size()) std::memcpy(&value, bytes.data() + at, 8);
  return value;
}
// count UTF-16 characters at `at`.
inline std::u16string Utf16At(std::string_view bytes, std::size_t at, std::size_t count) {
  std::u16string text;
  for (std::size_t i = 0; i < count; ++i) text += static_cast<char16_t>(U16(bytes, at + 2 * i));
  return text;
}

// The stream named name (ASCII) of a compound document; "" when there is none or the document
// is damaged.
inline std::string CompoundStream(std::string_view file, std::string_view name) {
  if (file.size() < 512) return "";
  const std::size_t sector_size = std::size_t{1} << U16(file, 0x1E);
  const std::size_t mini_sector_size = std::size_t{1} << U16(file, 0x20);
  const std::uint32_t mini_cutoff = U32(file, 0x38);
  auto sector_at = [&](std::uint32_t sector) { return (std::size_t{sector} + 1) * sector_size; };
  // The FAT: its sectors listed in the header and the DIFAT chain.
  std::vector<std::uint32_t> fat_sectors;
  for (std::size_t i = 0; i < 109; ++i) {
    std::uint32_t sector = U32(file, 0x4C + 4 * i);
    if (sector < 0xFFFFFFFA) fat_sectors.push_back(sector);
  }
  std::uint32_t difat = U32(file, 0x44);
  for (int guard = 0; difat < 0xFFFFFFFA && guard < 100000; ++guard) {
    for (std::size_t i = 0; i + 1 < sector_size / 4; ++i) {
      std::uint32_t sector = U32(file, sector_at(difat) + 4 * i);
      if (sector < 0xFFFFFFFA) fat_sectors.push_back(sector);
    }
    difat = U32(file, sector_at(difat) + sector_size - 4);
  }
  std::vector<std::uint32_t> fat;
  for (std::uint32_t sector : fat_sectors) {
    for (std::size_t i = 0; i < sector_size / 4; ++i)
      fat.push_back(U32(file, sector_at(sector) + 4 * i));
  }
  auto chain = [&](std::uint32_t start, const std::vector<std::uint32_t>& table) {
    std::vector<std::uint32_t> sectors;
    for (std::uint32_t s = start; s < table.size() && sectors.size() <= table.size();
         s = table[s]) {
      sectors.push_back(s);
    }
    return sectors;
  };
  auto read_chain = [&](std::uint32_t start) {
    std::string bytes;
    for (std::uint32_t s : chain(start, fat)) {
      if (sector_at(s) + sector_size > file.size()) return std::string();
      bytes.append(file.substr(sector_at(s), sector_size));
    }
    return bytes;
  };
  const std::string directory = read_chain(U32(file, 0x30));
  const std::string mini_stream = read_chain(U32(directory, 116));  // the root entry's
  std::vector<std::uint32_t> mini_fat;
  const std::string mini_fat_bytes = read_chain(U32(file, 0x3C));
  for (std::size_t i = 0; i + 4 <= mini_fat_bytes.size(); i += 4)
    mini_fat.push_back(U32(mini_fat_bytes, i));

  for (std::size_t entry = 0; entry + 128 <= directory.size(); entry += 128) {
    const std::size_t name_bytes = U16(directory, entry + 64);
    if (directory[entry + 66] != 2 || name_bytes < 2) continue;  // not a stream
    std::string entry_name;
    for (std::size_t i = 0; i + 2 < name_bytes && i < 64; i += 2) {
      entry_name += static_cast<char>(U16(directory, entry + i));
    }
    if (entry_name != name) continue;
    const std::uint32_t start = U32(directory, entry + 116);
    const std::uint32_t size = U32(directory, entry + 120);
    std::string bytes;
    if (size < mini_cutoff) {
      for (std::uint32_t s : chain(start, mini_fat)) {
        bytes.append(std::string_view(mini_stream).substr(s * mini_sector_size, mini_sector_size));
      }
    } else {
      bytes = read_chain(start);
    }
    if (bytes.size() < size) return "";
    bytes.resize(size);
    return bytes;
  }
  return "";
}

// The "Workbook" stream of a written file.
inline std::string WorkbookStream(const std::string& file) {
  static const char kSignature[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
  if (file.compare(0, 8, kSignature, 8) != 0) return file;
  return CompoundStream(file, "Workbook");
}

struct StreamRecord {
  std::uint16_t id = 0;
  std::size_t offset = 0;  // of the record header in the stream
  std::string data;
};

// The records of a stream; a record that runs past the end ends the list with a record of id
// 0xFFFF.
inline std::vector<StreamRecord> StreamRecords(std::string_view stream) {
  std::vector<StreamRecord> records;
  std::size_t at = 0;
  while (at + 4 <= stream.size()) {
    const std::uint16_t size = U16(stream, at + 2);
    if (at + 4 + size > stream.size()) {
      records.push_back({0xFFFF, at, ""});
      break;
    }
    records.push_back({U16(stream, at), at, std::string(stream.substr(at + 4, size))});
    at += 4 + size;
  }
  return records;
}

}  // namespace dv::test
