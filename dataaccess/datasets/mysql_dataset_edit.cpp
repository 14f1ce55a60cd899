// What the MySQL dataset adds to sending changes: literals and auto-increment values.
#include "dataaccess/datasets/mysql_dataset.h"
#include "dataaccess/sql/sql_text_utils.h"
#include "platform/exceptions.h"
#include "platform/text_conv.h"

namespace dv {
namespace {

bool IsUnsignedNumber(std::u16string_view text) {
  if (text.empty()) return false;
  for (const char16_t c : text)
    if (c < u'0' || c > u'9') return false;
  return true;
}

}  // namespace

std::u16string TZCustomMySqlDataset::ValueToSql(std::u16string_view value_text,
                                                const TSqlFieldDescription& description) const {
  // BIT(1) and BOOL columns read as Boolean hold a number.
  if (description.FieldType == ftBoolean && (StartsWithEither(description.TypeName, "bit") ||
                                             StartsWithEither(description.TypeName, "bool")))
    return value_text == u"Y" ? u"1" : u"0";
  // BIGINT UNSIGNED travels as its decimal text.
  if (description.SubKind == kSubKindUnsignedBigInt && IsUnsignedNumber(value_text))
    return std::u16string(value_text);
  // How a zero date reads once it went through a date-time value.
  if (description.FieldType == ftDateTime && value_text == u"1899-12-29") return u"'0000-00-00'";
  return TZDataset::ValueToSql(value_text, description);
}

void TZCustomMySqlDataset::AfterRowApplied(TSqlRecord* cached, TSqlRecord* current) {
  if (cached != nullptr && current != nullptr && cached->RecordType == ztInserted &&
      !SqlAnalysis().Tables().empty()) {
    const std::u16string& table = SqlAnalysis().Tables().front();
    const TSqlFields& fields = Rows().Fields();
    const TSqlFieldDescription* auto_increment = nullptr;
    for (std::int32_t i = 0; i < fields.Count() && !auto_increment; ++i) {
      const TSqlFieldDescription* d = fields.Items(i);
      if (d->AutoType == 1 && SameTextAscii(d->Table, table)) auto_increment = d;
    }
    // Only a column left NULL takes the server's value; a value given is kept.
    TZTransact* transaction = TZDataset::Transaction();
    if (auto_increment && transaction && Rows().IsFieldNull(*auto_increment, current)) {
      std::u16string value;
      try {
        transaction->SelectValue(u"LAST_INSERT_ID()", value);
      } catch (const Exception&) {
        value.clear();
      }
      // 0 means no value was generated on this session (a tunnel runs every request on a
      // connection of its own): the column stays NULL rather than take a wrong number.
      if (IsUnsignedNumber(value) && value != u"0")
        Rows().WriteFieldText(*auto_increment, value, current);
    }
  }
  TZDataset::AfterRowApplied(cached, current);
}

}  // namespace dv
