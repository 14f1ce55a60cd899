// The SQL dialects the editor kit knows (TServerType): which server's statements an SQL editor
// holds, for its highlighting and its formatter. Not the same as the program's database family
// of compare_factory.h (kServerTypeMySQL there is a byte of its own numbering); this program's
// editors hold sqlStandard.
#pragma once

#include <cstdint>

namespace dv {

enum TServerType : std::uint8_t {
  sqlStandard,
  sqlInterbase6,
  sqlInterbase65,
  sqlInterbase7,
  sqlInterbase71,
  sqlInterbase75,
  sqlInterbase8,
  sqlFirebird1,
  sqlFirebird15,
  sqlFirebird2,
  sqlMSSQL7,
  sqlMySQL,
  sqlMySQL5,
  sqlOracle,
  sqlSybase,
  sqlIngres,
  sqlMSSQL2K,
  sqlPostgreSQL,
  sqlDB2,
  sqlDBISAM,
};

}  // namespace dv
