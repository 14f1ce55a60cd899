// The MySQL dataset without a server: the catalogue's type texts mapped to field types.
#include "dataaccess/datasets/mysql_dataset.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dataaccess/client/mysql_client_api.h"
#include "dataaccess/client/statement_monitor.h"
#include "dataaccess/sql/mysql_literals.h"
#include "platform/exceptions.h"
#include "platform/text_conv.h"
#include "tests/dataaccess/all_type_columns.h"
#include "tests/dataaccess/server_session.h"
#include "tests/dataaccess/test_connection.h"
#include "tests/support/test_server.h"

namespace dv {
namespace {


// ---- Type mapping -------------------------------------------------------------------------

TEST(MySqlDataset, TypeTextsMapToFieldTypesWithoutFailing) {
  // One catalogue type text with the field type expected for it. A size of -1 means the size is
  // not compared.
  struct Case {
    const char16_t* text;
    TFieldType type;
    int size;
  };
  // ENUM takes the length of its longest item: 'b,c' and 'x''y' both count 3, the doubled quote
  // being one character. SET may hold all items at once, so its size is their sum plus the commas:
  // 1 + 2 + 3 + 2 = 8. The two emoji count as 2 characters although they take four UTF-16 units.
  // Unrecognised texts give ftUnknown instead of an error.
  const Case cases[] = {
      {u"datetime(6)", ftDateTime, -1},
      {u"time(3)", ftTime, -1},
      {u"timestamp(6)", ftDateTime, -1},
      {u"bit(1)", ftLargeint, -1},
      {u"bit(64)", ftLargeint, -1},
      {u"bigint(20) unsigned", ftLargeint, -1},
      {u"int(10) unsigned", ftLargeint, -1},
      {u"int unsigned", ftLargeint, -1},
      {u"int", ftInteger, -1},
      {u"tinyint(1)", ftInteger, -1},
      {u"bool", ftInteger, -1},
      {u"decimal(65,30)", ftBCD, 65},
      {u"float", ftFloat, -1},
      {u"double", ftFloat, -1},
      {u"point", ftBlob, -1},
      {u"multipoint", ftBlob, -1},
      {u"geometry", ftBlob, -1},
      {u"binary(16)", ftBytes, 16},
      {u"varbinary(255)", ftVarBytes, 255},
      {u"enum('a','b,c','x''y')", ftWideString, 3},
      {u"set('a','bb','ccc')", ftWideString, 8},
      {u"enum('\U0001F600\U0001F600')", ftWideString, 2},
      {u"varchar(20)", ftWideString, 20},
      {u"longtext", ftMemo, -1},
      {u"longblob", ftBlob, -1},
      {u"json", ftUnknown, -1},
      {u"uuid", ftUnknown, -1},
      {u"inet4", ftUnknown, -1},
      {u"inet6", ftUnknown, -1},
      {u"something new", ftUnknown, -1},
  };
  for (const Case& c : cases) {
    // Fresh variables for each case keep a size set by one type from passing the check of the
    // next.
    int size = 0, decimals = 0, sub_kind = 0;
    EXPECT_EQ(MySqlColumnFieldType(c.text, false, size, decimals, sub_kind), c.type)
        << Utf16ToUtf8(c.text);
    if (c.size >= 0) {
      EXPECT_EQ(size, c.size) << Utf16ToUtf8(c.text);
    }
  }
  int size = 0, decimals = 0, sub_kind = 0;
  MySqlColumnFieldType(u"decimal(12)", false, size, decimals, sub_kind);
  EXPECT_EQ(decimals, 0);
  MySqlColumnFieldType(u"bigint(20) unsigned", false, size, decimals, sub_kind);
  // Several integer types share ftLargeint, so the sub-kind is what marks a BIGINT as unsigned.
  EXPECT_EQ(sub_kind, kSubKindUnsignedBigInt);

  // Result metadata: binary by character set, or by the BINARY flag when there is none.
  struct ResultCase {
    // What the result's metadata says about a column, with the field type expected from it.
    // Character set 63 is MySQL's binary one and 0 means none was given.
    int type;
    unsigned int flags;
    unsigned int charset;
    TFieldType expected;
  };
  // The first three rows differ only in character set: with BINARY_FLAG set, 45 still gives text,
  // while 63 and 0 give bytes. Without the flag, 0 gives text. Type number 200 has no constant
  // here and is expected to be treated like MYSQL_TYPE_VAR_STRING, not rejected.
  const ResultCase results[] = {
      {MYSQL_TYPE_VAR_STRING, BINARY_FLAG, 45, ftWideString},  // a _bin collation
      {MYSQL_TYPE_VAR_STRING, BINARY_FLAG, 63, ftVarBytes},
      {MYSQL_TYPE_VAR_STRING, BINARY_FLAG, 0, ftVarBytes},
      {MYSQL_TYPE_VAR_STRING, 0, 0, ftWideString},
      {MYSQL_TYPE_STRING, BINARY_FLAG, 63, ftBytes},
      {MYSQL_TYPE_STRING, ENUM_FLAG, 45, ftWideString},
      {MYSQL_TYPE_BLOB, BINARY_FLAG, 46, ftMemo},
      {MYSQL_TYPE_BLOB, BINARY_FLAG, 63, ftBlob},
      {MYSQL_TYPE_BIT, UNSIGNED_FLAG, 63, ftLargeint},
      {MYSQL_TYPE_NEWDECIMAL, 0, 63, ftBCD},
      {MYSQL_TYPE_LONG, AUTO_INCREMENT_FLAG, 63, ftAutoInc},
      {MYSQL_TYPE_GEOMETRY, BINARY_FLAG, 63, ftBlob},
      {MYSQL_TYPE_JSON, 0, 45, ftMemo},
      {200, 0, 45, ftWideString},
      {200, BINARY_FLAG, 0, ftVarBytes},
  };
  for (const ResultCase& r : results) {
    int result_size = 0;
    // Only the field type is compared; the size is received because the function hands it back
    // through a reference.
    EXPECT_EQ(MySqlResultFieldType(r.type, r.flags, r.charset, 10, 0, result_size), r.expected)
        << r.type << " " << r.flags << " " << r.charset;
  }
}

}  // namespace
}  // namespace dv
