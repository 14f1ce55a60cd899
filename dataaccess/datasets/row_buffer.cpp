/*
 * Keeps a dataset's rows in client memory as records of cells, one cell per bound field, and
 * converts, compares, sorts and filters them. BindFields has to run first: it lets ComputeLayout
 * number the fields, and cells are found by that number; BindIndices then checks index columns
 * against the bound list. Text and byte writes pass through WriteFieldValue into StoreValue, which
 * picks the stored form by field type. Decimals and temporal values stay texts, so sorting them
 * relies on the text comparisons here. Sort and filter callbacks both end in CompareRecords. A
 * shared buffer borrows the field and index lists of its source and gets its sizes through
 * ShareLayout.
 */
#include "dataaccess/datasets/row_buffer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

#include "dataaccess/sql/sql_text_utils.h"
#include "platform/exceptions.h"
#include "platform/format.h"
#include "platform/text_conv.h"

namespace dv {
namespace {

bool IsDecimalType(TFieldType type) {
  return type == ftBCD || type == ftFMTBcd;
}

bool IsTemporalType(TFieldType type) {
  return type == ftDate || type == ftTime || type == ftDateTime || type == ftTimeStamp;
}

bool IsIntegerType(TFieldType type) {
  return type == ftSmallint || type == ftInteger || type == ftWord || type == ftAutoInc ||
         type == ftLargeint;
}

bool IsStringType(TFieldType type) {
  return type == ftString || type == ftFixedChar || type == ftGuid;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The parts of a plain decimal text: sign, integer digits without leading zeros, fraction
// digits without trailing zeros.
struct DecimalParts {
  bool Negative = false;
  // Both parts are views into the text given to SplitDecimal, so that text has to outlive them.
  std::string_view Integer;
  std::string_view Fraction;
};

// Splits without converting, so a number of any length keeps all its digits: "-007.50" gives
// Negative, "7" and "5". One side of the point may be missing ("5." or ".5"), but not both. A
// second point ends up in the fraction and is refused there as a non-digit. parts is written only
// on success.
bool SplitDecimal(std::string_view text, DecimalParts& parts) {
  text = TrimBlanks(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const std::size_t point = text.find('.');
  std::string_view integer = text.substr(0, point);
  std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  if (integer.empty() && fraction.empty()) return false;
  for (char c : integer)
    if (!IsDigit(c)) return false;
  for (char c : fraction)
    if (!IsDigit(c)) return false;
  while (!integer.empty() && integer.front() == '0') integer.remove_prefix(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  // Zero has no sign, so that "-0.00" and "0" compare as equal.
  parts.Negative = negative && !(integer.empty() && fraction.empty());
  parts.Integer = integer;
  parts.Fraction = fraction;
  return true;
}

// Digit runs of the same length compare as numbers when compared as texts.
int CompareDigitRuns(std::string_view a, std::string_view b) {
  // Both runs must have lost their leading zeros: then the longer run is the larger number, and
  // "10" comes after "9" although its text sorts first.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  const int r = a.compare(b);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// Fractions without trailing zeros: the text order is the numeric order.
int CompareFractions(std::string_view a, std::string_view b) {
  const int r = a.compare(b);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int CompareBytes(std::string_view a, std::string_view b) {
  // Goes by unsigned byte values, so bytes from 0x80 up sort after ASCII whether or not char is
  // signed. When one text is the start of the other, the shorter comes first.
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int CompareDoubles(double a, double b) {
  if (a < b) return -1;
  if (a > b) return 1;
  // Reached for equal values or when a NaN is involved. NaN sorts before every number and equals
  // another NaN; answering "equal" for NaN against a number would give the sort a contradictory
  // order.
  const bool na = std::isnan(a), nb = std::isnan(b);
  return na == nb ? 0 : (na ? -1 : 1);
}

// A decimal text in plain form: a plain text is kept as it is (blanks around it dropped); an
// exponent form ("1.5E3") is written out ("1500"). Nothing for anything else.
std::optional<std::string> PlainDecimalText(std::string_view text) {
  text = TrimBlanks(text);
  const std::size_t e = text.find_first_of("eE");
  DecimalParts parts;
  if (e == std::string_view::npos) {
    if (!SplitDecimal(text, parts)) return std::nullopt;
    return std::string(text);
  }
  if (!SplitDecimal(text.substr(0, e), parts)) return std::nullopt;
  // The limit on the exponent also limits how many zeros are written out below: a short text such
  // as "1E999999999" would otherwise grow into a huge one.
  std::int64_t exponent = 0;
  if (!TryTextToInt64(text.substr(e + 1), exponent) || exponent < -1000 || exponent > 1000)
    return std::nullopt;
  std::string digits(parts.Integer);
  digits += parts.Fraction;
  // point is the place of the decimal point counted from the start of digits. "1.5E3" gives digits
  // "15" and point 1 + 3 = 4, hence "1500"; "1.25E1" gives "125" and point 2, hence "12.5".
  std::int64_t point = static_cast<std::int64_t>(parts.Integer.size()) + exponent;
  while (!digits.empty() && digits.front() == '0') {  // "0.05" has no integer digits
    digits.erase(0, 1);
    --point;
  }
  if (digits.empty()) return std::string("0");
  std::string out = parts.Negative ? "-" : "";
  // The point lies at or before the first digit, so zeros fill the gap: "5E-3" has digits "5" and
  // point -2, which gives "0.005".
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (point >= static_cast<std::int64_t>(digits.size())) {
    out += digits;
    out.append(static_cast<std::size_t>(point - static_cast<std::int64_t>(digits.size())), '0');
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point));
    std::string fraction = digits.substr(static_cast<std::size_t>(point));
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    if (!fraction.empty()) out += "." + fraction;
  }
  return out;
}

// Gives the text a decimal column stores, or nothing when the value has no decimal form:
// infinities, NaN, unreadable texts and variant types not listed here. A text that is already
// plain keeps its digits and trailing zeros, so "12.50" stays "12.50".
std::optional<std::string> DecimalTextOf(const TVariant& value) {
  switch (value.VarType()) {
    case varBoolean:
      return std::string(value.AsBoolean() ? "1" : "0");
    case varInteger:
    case varInt64:
    case varUInt64:
    case varCurrency:
      return value.AsString();
    case varDouble:
    case varDate: {
      const double d = value.AsDouble();
      if (!std::isfinite(d)) return std::nullopt;
      // The text of a double may come in exponent form, which SplitDecimal refuses;
      // PlainDecimalText writes it out so that stored decimals can be compared.
      return PlainDecimalText(FloatToStr(d));
    }
    case varString:
    case varUString:
    case varBytes:
      return PlainDecimalText(value.AsString());
    default:
      return std::nullopt;
  }
}

// A server temporal text: digits and the separators "-", ":", " ", "." and "T".
bool IsServerTemporalText(std::string_view text) {
  // Checks the characters only, not the ranges: "99:99" passes, while a text with a zone letter
  // such as "Z" or without a single digit does not.
  if (text.empty() || text.size() > 64) return false;
  bool digit = false;
  for (char c : text) {
    if (IsDigit(c)) {
      digit = true;
    } else if (c != '-' && c != ':' && c != ' ' && c != '.' && c != 'T') {
      return false;
    }
  }
  return digit;
}

// A date-time in the server's text form for the column type.
std::optional<std::string> TemporalTextOfDateTime(TDateTime value, TFieldType type) {
  TDateTimeParts p;
  if (!TryDecodeDateTime(value, p)) return std::nullopt;
  char buf[64];
  std::string out;
  if (type != ftTime) {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", p.Year, p.Month, p.Day);
    out = buf;
    if (type == ftDate) return out;
    out += ' ';
  }
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", p.Hour, p.Minute, p.Second);
  out += buf;
  // The fraction is written only when it is not zero: 250 milliseconds give "12:30:00.250", none
  // give "12:30:00". CompareTemporalText treats a missing group as zero, so both forms sort
  // together.
  if (p.Millisecond != 0) {
    std::snprintf(buf, sizeof buf, ".%03d", p.Millisecond);
    out += buf;
  }
  return out;
}

// A text is kept exactly as given once its characters are accepted, so its fraction digits and
// values such as "0000-00-00" survive. Numbers are taken as date-time values and written out in
// the form of the column type. Anything else gives nothing.
std::optional<std::string> TemporalTextOf(const TVariant& value, TFieldType type) {
  if (value.IsText()) {
    std::string text = value.AsString();
    if (!IsServerTemporalText(text)) return std::nullopt;
    return text;
  }
  if (!value.IsNumeric()) return std::nullopt;
  return TemporalTextOfDateTime(value.AsDateTime(), type);
}

// A 64-bit integer value: signed, or unsigned above the signed range.
std::optional<TVariant> LargeIntOf(const TVariant& value) {
  switch (value.VarType()) {
    case varUInt64:
      return TVariant(value.AsUInt64());
    case varString:
    case varUString:
    case varBytes: {
      const std::string text = value.AsString();
      std::int64_t i = 0;
      // Signed is tried first, so unsigned is used only above the signed range: "42" is held as
      // signed, "9223372036854775808" as unsigned. Code that reads such a cell has to look at its
      // VarType.
      if (TryTextToInt64(text, i)) return TVariant(i);
      std::uint64_t u = 0;
      if (TryTextToUInt64(text, u)) return TVariant(u);
      return std::nullopt;
    }
    default:
      return TVariant(value.AsInt64());
  }
}

// The first bytes of a UTF-8 text holding at most max_chars characters (a byte that does not
// continue a sequence starts a character), never cutting inside a character.
std::string CutToCharacters(std::string text, std::int64_t max_chars) {
  std::int64_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Bytes of the form 10xxxxxx continue a character and are not counted. The cut falls on the
    // byte that starts the first surplus character: "né" is three bytes, and with a limit of 1 it
    // is cut at index 1 to "n".
    if ((c & 0xC0) == 0x80) continue;
    if (++chars > max_chars) {
      text.resize(i);
      break;
    }
  }
  return text;
}

// Widens to 128 bits because signed and unsigned 64-bit values share one column: -1 and
// 18446744073709551615 then compare by value instead of as the same bits. A text that is no 64-bit
// integer raises EConvertError.
__int128 IntegerKey(const TVariant& value) {
  switch (value.VarType()) {
    case varUInt64:
      return static_cast<__int128>(value.AsUInt64());
    case varString:
    case varUString:
    case varBytes: {
      const std::optional<TVariant> v = LargeIntOf(value);
      if (!v) throw EConvertError("not an integer");
      return v->VarType() == varUInt64 ? static_cast<__int128>(v->AsUInt64())
                                       : static_cast<__int128>(v->AsInt64());
    }
    default:
      return static_cast<__int128>(value.AsInt64());
  }
}

std::string TextOrEmpty(const TVariant& value) {
  return value.IsEmpty() ? std::string() : value.AsString();
}

std::u16string WideOrEmpty(const TVariant& value) {
  return value.IsEmpty() ? std::u16string() : value.AsWideString();
}

[[noreturn]] void RaiseUnknownField(const std::u16string& token) {
  throw EDatabaseError(Format("Unknown field %s", {token}));
}

}  // namespace

// --- Comparisons of exact texts ------------------------------------------------------------

int CompareDecimalText(std::string_view a, std::string_view b) {
  DecimalParts pa, pb;
  const bool ok_a = SplitDecimal(a, pa), ok_b = SplitDecimal(b, pb);
  if (!ok_a || !ok_b) {
    // A text that is no plain decimal sorts after all readable ones, and two such texts go by
    // their bytes, so the sort still has a definite order.
    if (ok_a != ok_b) return ok_a ? -1 : 1;
    return CompareBytes(a, b);
  }
  if (pa.Negative != pb.Negative) return pa.Negative ? -1 : 1;
  // The fraction matters only when the integer parts are equal: "10.5" comes after "9.75" because
  // "10" is the longer run. Between two negative numbers the outcome is turned round.
  int r = CompareDigitRuns(pa.Integer, pb.Integer);
  if (r == 0) r = CompareFractions(pa.Fraction, pb.Fraction);
  return pa.Negative ? -r : r;
}

// Compares group by group instead of decoding, so values that no date-time type can hold, such as
// "0000-00-00" or "838:59:59", still have an order. Separators and leading zeros do not count:
// "2024-01-05" equals "2024-1-5 00:00:00".
int CompareTemporalText(std::string_view a, std::string_view b) {
  struct Group {
    std::string_view Digits;
    bool Fraction = false;
  };
  auto split = [](std::string_view text, bool& negative) {
    text = TrimBlanks(text);
    negative = !text.empty() && text.front() == '-';
    std::vector<Group> groups;
    std::size_t i = 0;
    while (i < text.size()) {
      if (!IsDigit(text[i])) {
        ++i;
        continue;
      }
      const std::size_t start = i;
      while (i < text.size() && IsDigit(text[i])) ++i;
      Group g;
      g.Digits = text.substr(start, i - start);
      // Only a group right after a point is a fraction. It loses its trailing zeros, the other
      // groups their leading ones, so that ".50" equals ".5" and "05" equals "5".
      g.Fraction = start > 0 && text[start - 1] == '.';
      if (g.Fraction) {
        while (!g.Digits.empty() && g.Digits.back() == '0') g.Digits.remove_suffix(1);
      } else {
        while (!g.Digits.empty() && g.Digits.front() == '0') g.Digits.remove_prefix(1);
      }
      groups.push_back(g);
    }
    return groups;
  };
  bool neg_a = false, neg_b = false;
  const std::vector<Group> ga = split(a, neg_a), gb = split(b, neg_b);
  int r = 0;
  // The shorter list is filled up with empty groups, which stand for zero: a date equals the same
  // date at midnight, and "12:30:00" comes before "12:30:00.250".
  for (std::size_t i = 0; r == 0 && i < std::max(ga.size(), gb.size()); ++i) {
    const Group x = i < ga.size() ? ga[i] : Group{};
    const Group y = i < gb.size() ? gb[i] : Group{};
    // Two fractions compare from the left, so ".5" is above ".45"; by length, as for whole
    // numbers, "5" would come below "45". A fraction against a missing group still works by
    // length, because the missing one is empty.
    r = (x.Fraction || y.Fraction) && x.Fraction == y.Fraction
            ? CompareFractions(x.Digits, y.Digits)
            : CompareDigitRuns(x.Digits, y.Digits);
  }
  if (neg_a != neg_b) {
    // A negative time before every positive one (zero magnitudes are equal).
    bool zero_a = true, zero_b = true;
    for (const Group& g : ga) zero_a = zero_a && g.Digits.empty();
    for (const Group& g : gb) zero_b = zero_b && g.Digits.empty();
    if (zero_a && zero_b) return 0;
    return neg_a ? -1 : 1;
  }
  return neg_a ? -r : r;
}

int CompareUtf16(std::u16string_view a, std::u16string_view b) {
  // Surrogates (D800..DFFF) move above E000..FFFF, which gives code point order.
  auto key = [](char16_t c) -> std::uint32_t {
    // D800..DFFF becomes F800..FFFF and E000..FFFF becomes D800..F7FF. Without this U+1F600,
    // stored as D83D DE00, would sort before U+FF01; with it F83D stands above F701.
    if (c >= 0xD800 && c <= 0xDFFF) return c + 0x2000u;
    if (c >= 0xE000) return c - 0x800u;
    return c;
  };
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return key(a[i]) < key(b[i]) ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Decides which columns keep their data in the cell's Blob instead of its Value, so reading,
// storing, freeing and layout must all ask it with the same database kind. ftBytes counts only on
// PostgreSQL.
bool IsBlobColumnType(TFieldType type, std::uint8_t database_kind) {
  switch (type) {
    case ftBlob:
    case ftMemo:
    case ftGraphic:
    case ftFmtMemo:
      return true;
    case ftBytes:
      return database_kind == dkPostgreSql;
    default:
      return false;
  }
}

// --- Cells ---------------------------------------------------------------------------------

TSqlCell::TSqlCell(const TSqlCell& other)
    : Null(other.Null),
      Value(other.Value),
      Blob(other.Blob ? std::make_unique<TSqlBlobValue>(*other.Blob) : nullptr) {}

TSqlCell& TSqlCell::operator=(const TSqlCell& other) {
  if (this != &other) {
    // The deep copy is finished before this cell changes, so a failed allocation leaves the old
    // content in place.
    TSqlCell copy(other);
    *this = std::move(copy);
  }
  return *this;
}

// --- Buffer --------------------------------------------------------------------------------

TSqlBuffer::TSqlBuffer(TZRowBufferOwner* owner)
    : TZItemList(0),
      owner_(owner),
      own_fields_(std::make_unique<TSqlFields>()),
      own_indices_(std::make_unique<TSqlIndices>()),
      fields_(own_fields_.get()),
      indices_(own_indices_.get()) {
  // Both callbacks hold this object's address, so the buffer must stay where it was built.
  SetSortCallback(
      [this](const TSqlRecord& a, const TSqlRecord& b) { return CompareForSort(a, b); });
  SetFilterCallback([this](const TSqlRecord& record) { return PassesFilter(record); });
}

// Takes the lists by pointer, so the source has to outlive this buffer and a later BindFields on
// the source shows here at once. The sizes are not taken: ShareLayout has to follow once the
// source has its layout. No sort or filter callback is set here.
TSqlBuffer::TSqlBuffer(SharedTag, TSqlBuffer& source)
    : TZItemList(0),
      owner_(source.owner_),
      lists_borrowed_(true),
      fields_(source.fields_),
      indices_(source.indices_) {}

std::unique_ptr<TSqlBuffer> TSqlBuffer::CreateShared(TSqlBuffer& source) {
  return std::unique_ptr<TSqlBuffer>(new TSqlBuffer(SharedTag{}, source));
}

// The records, the link record and the owned lists go with the members. The owner is not
// called: it may be halfway through its own destruction, and a cache buffer leaves the lists
// it borrows alone.
TSqlBuffer::~TSqlBuffer() = default;

std::uint8_t TSqlBuffer::OwnerDatabaseKind() const {
  return static_cast<std::uint8_t>(owner_ ? owner_->DatabaseKind() : dkNone);
}

bool TSqlBuffer::IsBlobColumn(const TSqlFieldDescription& description) const {
  return IsBlobColumnType(description.FieldType, OwnerDatabaseKind());
}

void TSqlBuffer::BindFields(const TSqlFields& source) {
  // The source may be this buffer's own list: take what is needed before emptying it.
  std::vector<TSqlFieldDescription> found;
  // The owner's fields decide the order and number of columns. A field whose name matches an alias
  // in the source gets a copy of that description, any other gets one made from the field itself;
  // null entries are passed over.
  std::vector<TField*> fields = owner_ ? owner_->BufferFields() : std::vector<TField*>();
  std::vector<bool> has_description;
  for (TField* field : fields) {
    const TSqlFieldDescription* d =
        field ? source.FindAlias(Utf8ToUtf16(field->FieldName())) : nullptr;
    has_description.push_back(d != nullptr);
    found.push_back(d ? *d : TSqlFieldDescription());
  }
  fields_->Clear();
  // Existing records go before the new layout is made, since their cells are numbered by the old
  // one.
  Clear();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i] == nullptr) continue;
    if (has_description[i]) {
      fields_->AddCopy(found[i])->BoundField = fields[i];
    } else {
      fields_->AddForField(*fields[i]);
    }
  }
  ComputeLayout();
  SetItemSize(record_size_ + 1);
}

// Gives each field its offset and its FieldIndex, the number by which its cell is found in a
// record. Each column takes at least 4 bytes plus one, and the record 16 more: data sizes 2 and 17
// give offsets 0 and 5 and a record size of 5 + 18 + 16 = 39.
void TSqlBuffer::ComputeLayout() {
  const std::uint8_t kind = OwnerDatabaseKind();
  blob_column_count_ = 0;
  std::int64_t running = 0;
  for (std::int32_t i = 0; i < fields_->Count(); ++i) {
    TSqlFieldDescription* d = fields_->Items(i);
    if (d->BoundField == nullptr) throw EDatabaseError("Fatal internal error");
    d->Offset = static_cast<std::int32_t>(std::min<std::int64_t>(running, INT32_MAX));
    d->DataSize = FieldDataSize(*d->BoundField);
    const TFieldType field_type = d->BoundField->DataType();
    // A PostgreSQL ftBytes column shown through an ftBlob field keeps ftBytes. As ftBlob,
    // ReadFieldValue would return the blob's HandleLow number instead of the bytes.
    if (!(kind == dkPostgreSql && d->FieldType == ftBytes && field_type == ftBlob))
      d->FieldType = field_type;
    d->FieldIndex = i;
    if (IsBlobColumnType(d->FieldType, kind)) {
      d->DataSize = 17;
      ++blob_column_count_;
    }
    running += std::max<std::int64_t>(d->DataSize, 4) + 1;
  }
  // The sum runs in 64 bits and is capped one below INT32_MAX, which leaves room for the extra
  // byte BindFields adds to the item size.
  record_size_ = static_cast<std::int32_t>(std::min<std::int64_t>(running + 16, INT32_MAX - 1));
  link_record_ = TSqlRecord();
  // The link record gets cells for the new fields and also uses up an id, so ids can run ahead of
  // row positions from the first row on; PositionOfId allows for this.
  InitRecord(&link_record_);
}

void TSqlBuffer::BindIndices(const TSqlIndices& source) {
  // Copied first because source may be this buffer's own list, which is emptied next.
  std::vector<TSqlIndexDescription> sources;
  for (std::int32_t i = 0; i < source.Count(); ++i) sources.push_back(*source.Items(i));
  indices_->Clear();
  for (const TSqlIndexDescription& s : sources) {
    TSqlIndexDescription* entry = indices_->Add();
    entry->Table = s.Table;
    entry->Name = s.Name;
    entry->KeyType = s.KeyType;
    entry->SortType = s.SortType;
    for (const std::u16string& column : s.Columns) {
      if (fields_->FindColumn(s.Table, column) != nullptr) {
        entry->Columns.push_back(column);
      } else {
        // With a column missing, the remaining ones no longer identify a row: a primary key on (a,
        // b) without b becomes a plain index on a. An index left with no column at all is dropped
        // below.
        entry->KeyType = ktPlainIndex;
      }
    }
    if (entry->Columns.empty()) indices_->Delete(indices_->Count() - 1);
  }
}

void TSqlBuffer::ShareLayout(const TSqlBuffer& source) {
  // Does nothing on a buffer that owns its lists, because its sizes come from ComputeLayout.
  if (!lists_borrowed_) return;
  blob_column_count_ = source.blob_column_count_;
  record_size_ = source.record_size_;
  SetItemSize(source.ItemSize());
}

// --- Records -------------------------------------------------------------------------------

TSqlRecord* TSqlBuffer::AddRecord() {
  TSqlRecord* record = Add();
  InitRecord(record);
  return record;
}

TSqlRecord* TSqlBuffer::InsertRecord(std::int32_t position) {
  TSqlRecord* record = Insert(position);
  InitRecord(record);
  return record;
}

TSqlRecord* TSqlBuffer::DeleteRecord(std::int32_t position) {
  // The values are freed while the record is still in the list, so the owner's BeforeRowCleared
  // sees a complete row.
  FreeRecordValues(RecordAt(position), false);
  return Delete(position);
}

// Empties the buffer and restarts the ids at 0. With all set, the layout, the sort columns and the
// link go too, and BindFields is needed before new records can hold values.
void TSqlBuffer::ClearRecords(bool all) {
  // The pass over the rows is made only when a blob or ftWideString column exists. Without one the
  // owner gets neither progress reports nor BeforeRowCleared for the single rows.
  bool owns_memory = blob_column_count_ > 0;
  for (std::int32_t i = 0; !owns_memory && i < fields_->Count(); ++i)
    owns_memory = fields_->Items(i)->FieldType == ftWideString;
  if (owns_memory) {
    const std::int32_t max = Taken();
    auto report = [&](TZProgressStage stage, std::int32_t position) {
      bool cancel = false;
      if (owner_) owner_->BufferProgress(stage, ppClosing, position, max, cancel);
    };
    report(psStarting, 0);
    for (std::int32_t i = 0; i < max; ++i) {
      Item* item = TakenItem(i);
      if (item->Status == zsDeleted) continue;
      FreeRecordValues(&item->Data, false);
      report(psRunning, i + 1);
    }
    report(psEnding, max);
  }
  Clear();
  id_counter_ = 0;
  position_cache_ = 0;
  if (all) {
    // This has to come before fields_ is cleared, because FreeRecordValues takes the cell types
    // from that list.
    FreeRecordValues(&link_record_, false);
    link_record_ = TSqlRecord();
    blob_column_count_ = 0;
    record_size_ = 0;
    sort_columns_.clear();
    link_column_count_ = 0;
    reversed_ = false;
    fields_->Clear();
    indices_->Clear();
  }
}

// Gives the record one cell per field, a new id and the unmodified state; whatever cells it had
// are replaced.
void TSqlBuffer::InitRecord(TSqlRecord* record) {
  if (record == nullptr) return;
  const std::uint8_t kind = OwnerDatabaseKind();
  std::vector<TSqlCell> cells(static_cast<std::size_t>(fields_->Count()));
  for (std::int32_t i = 0; i < fields_->Count(); ++i) {
    const TSqlFieldDescription* d = fields_->Items(i);
    // Only columns with a BlobKind get their blob object now, so that the kind is known before any
    // data arrives. For other blob columns BlobOf or StoreValue makes it on first use.
    if (d->BlobKind != 0 && IsBlobColumnType(d->FieldType, kind)) {
      auto blob = std::make_unique<TSqlBlobValue>();
      blob->Kind = d->BlobKind;
      cells[static_cast<std::size_t>(i)].Blob = std::move(blob);
    }
  }
  record->Cells = std::move(cells);
  record->Signature = TSqlRecord::kSignature;
  record->Id = id_counter_++;
  record->RecordType = ztUnmodified;
  record->BookmarkFlag = 0;
}

// Without whole only the values move over, and the destination keeps its own id, record type and
// bookmark flag. The owner is told even when source and destination are the same record.
void TSqlBuffer::CopyRecord(const TSqlRecord* source, TSqlRecord* destination, bool whole) {
  if (source == nullptr || destination == nullptr) return;
  if (source != destination) {
    // The copy is made before the destination is freed: if it fails, the destination still has its
    // old values.
    std::vector<TSqlCell> cells = source->Cells;  // deep copies
    FreeRecordValues(destination, false);
    destination->Cells = std::move(cells);
    if (whole) {
      destination->Signature = source->Signature;
      destination->Id = source->Id;
      destination->RecordType = source->RecordType;
      destination->BookmarkFlag = source->BookmarkFlag;
    }
  }
  if (owner_) owner_->AfterRowCopied(*this, *source, *destination);
}

void TSqlBuffer::FreeRecordValues(TSqlRecord* record, bool mark_null) {
  if (record == nullptr) return;
  // The owner is called first, while the values can still be read.
  if (owner_) owner_->BeforeRowCleared(*this, *record);
  const std::uint8_t kind = OwnerDatabaseKind();
  // The record may have been built for another number of fields, so only cells that have a
  // description are touched.
  const std::size_t n = std::min(record->Cells.size(), static_cast<std::size_t>(fields_->Count()));
  for (std::size_t i = 0; i < n; ++i) {
    TSqlCell& cell = record->Cells[i];
    const TFieldType type = fields_->Items(static_cast<std::int32_t>(i))->FieldType;
    if (IsBlobColumnType(type, kind)) {
      // Swapping with an empty string gives the memory back; clear() would keep the capacity.
      // Unless mark_null is set, the null flag stays as it was, and the column then reads as empty
      // rather than NULL.
      if (cell.Blob) std::string().swap(cell.Blob->Data);
    } else if (type == ftWideString) {
      cell.Value = TVariant(std::u16string());
    }
    if (mark_null) cell.Null = true;
  }
}

// Finds the visible position of a record by guesses from cheap to dear: the id itself, the last
// known shift, four places either way, then all rows. With ids 0 to 9 and id 2 deleted, id 5 is
// found at position 4 by the near search and the shift -1 is kept, so id 7 is found at 6 directly.
std::int32_t TSqlBuffer::PositionOfId(std::int32_t id) {
  const std::int64_t n = Count();
  auto id_at = [this](std::int64_t position) {
    return RecordAt(static_cast<std::int32_t>(position))->Id;
  };
  if (id >= 0 && id < n && id_at(id) == id) return id;
  // 0 means that no shift is known. The id at the guessed place is checked each time, so an
  // outdated shift costs a search and never gives a wrong row.
  if (position_cache_ != 0) {
    const std::int64_t p = static_cast<std::int64_t>(id) + position_cache_;
    if (p >= 0 && p < n && id_at(p) == id) return static_cast<std::int32_t>(p);
  }
  auto found = [&](std::int64_t p) {
    position_cache_ = static_cast<std::int32_t>(p - id);
    return static_cast<std::int32_t>(p);
  };
  const std::int64_t low = std::max<std::int64_t>(0, static_cast<std::int64_t>(id) - 4);
  const std::int64_t high = std::min<std::int64_t>(static_cast<std::int64_t>(id) + 4, n - 1);
  for (std::int64_t p = low; p <= high; ++p)
    if (id_at(p) == id) return found(p);
  for (std::int64_t p = 0; p < n; ++p)
    if (id_at(p) == id) return found(p);
  return -1;
}

// Also looks among the records hidden by the filter and shows the one found at the end of the
// list, whatever the sort order says. The result is -1 when no visible or filtered record has the
// id.
std::int32_t TSqlBuffer::RevealId(std::int32_t id) {
  const std::int32_t position = PositionOfId(id);
  if (position >= 0) return position;
  for (std::int32_t i = 0; i < Taken(); ++i) {
    Item* item = TakenItem(i);
    if (item->Status == zsFiltered && item->Data.Id == id) {
      AppendVisible(item);
      return Count() - 1;
    }
  }
  return -1;
}

// --- Values --------------------------------------------------------------------------------

const TSqlCell* TSqlBuffer::CellOf(const TSqlFieldDescription& description,
                                   const TSqlRecord* record) const {
  // A missing record or an unbound description gives nullptr, which the read methods treat as
  // NULL. WritableCell raises for a bad index instead, so a write cannot get lost unnoticed.
  if (record == nullptr || description.FieldIndex < 0 ||
      static_cast<std::size_t>(description.FieldIndex) >= record->Cells.size())
    return nullptr;
  return &record->Cells[static_cast<std::size_t>(description.FieldIndex)];
}

TSqlCell& TSqlBuffer::WritableCell(const TSqlFieldDescription& description,
                                   TSqlRecord* record) const {
  if (description.FieldIndex < 0 ||
      static_cast<std::size_t>(description.FieldIndex) >= record->Cells.size())
    RaiseListIndexError(description.FieldIndex);
  return record->Cells[static_cast<std::size_t>(description.FieldIndex)];
}

TSqlBlobValue* TSqlBuffer::BlobOf(const TSqlFieldDescription& description, TSqlRecord* record) {
  if (record == nullptr || !IsBlobColumn(description)) return nullptr;
  TSqlCell& cell = WritableCell(description, record);
  // Made on demand without touching the null flag: a caller that fills the blob through this
  // pointer has to call SetFieldNull itself. The cell keeps ownership.
  if (!cell.Blob) {
    cell.Blob = std::make_unique<TSqlBlobValue>();
    cell.Blob->Kind = description.BlobKind;
  }
  return cell.Blob.get();
}

bool TSqlBuffer::IsFieldNull(const TSqlFieldDescription& description,
                             const TSqlRecord* record) const {
  const TSqlCell* cell = CellOf(description, record);
  return cell == nullptr || cell->Null;
}

void TSqlBuffer::SetFieldNull(const TSqlFieldDescription& description, bool null,
                              TSqlRecord* record) {
  if (record == nullptr) return;
  // Only the flag changes. Taking it away again brings back whatever value the cell still holds.
  WritableCell(description, record).Null = null;
}

bool TSqlBuffer::ReadFieldRaw(const TSqlFieldDescription& description, TVariant* destination,
                              const TSqlRecord* record) const {
  // The result tells whether there is a value; destination may be nullptr when that is all the
  // caller wants to know.
  if (IsFieldNull(description, record)) return false;
  if (destination) *destination = ReadFieldValue(description, record);
  return true;
}

TVariant TSqlBuffer::ReadFieldValue(const TSqlFieldDescription& description,
                                    const TSqlRecord* record) const {
  const TSqlCell* cell = CellOf(description, record);
  if (cell == nullptr || cell->Null) return TVariant::Null();
  const TFieldType type = description.FieldType;
  if (IsBlobColumn(description)) {
    const TSqlBlobValue* blob = cell->Blob.get();
    const std::string data = blob ? blob->Data : std::string();
    switch (type) {
      case ftBlob:
        // For an ftBlob column on PostgreSQL the caller gets the HandleLow number, 0 without a
        // blob object, and not the data; ReadFieldBytes returns the data itself.
        if (OwnerDatabaseKind() == dkPostgreSql)
          return TVariant(static_cast<std::int32_t>(blob ? blob->HandleLow : 0));
        return TVariant::FromBytes(data);
      case ftMemo:
      case ftFmtMemo:
        return TVariant(data);
      default:
        return TVariant::FromBytes(data);
    }
  }
  // A cell marked present but never given a value reads as an empty text in text columns and as
  // NULL in all others.
  if (cell->Value.IsEmpty()) {
    if (type == ftWideString) return TVariant(std::u16string());
    if (IsStringType(type)) return TVariant(std::string());
    return TVariant::Null();
  }
  return cell->Value;
}

// Converts to the form the comparisons and readers expect for the field type, and raises when the
// value has none. Each conversion is complete before the cell changes, and the null flag is
// cleared last, so a failure leaves the cell as it was.
void TSqlBuffer::StoreValue(const TSqlFieldDescription& description, const TVariant& value,
                            TSqlCell& cell) const {
  const TFieldType type = description.FieldType;
  if (IsBlobColumn(description)) {
    std::string data = type == ftMemo || type == ftFmtMemo ? value.AsString() : value.AsBytes();
    if (!cell.Blob) {
      cell.Blob = std::make_unique<TSqlBlobValue>();
      cell.Blob->Kind = description.BlobKind;
    }
    cell.Blob->Data = std::move(data);
    cell.Null = false;
    return;
  }
  auto fail = [] { throw EConvertError("value does not fit the column"); };
  switch (type) {
    case ftString:
    case ftFixedChar:
    case ftGuid: {
      // One byte of DataSize is not available for text, so 11 allows 10. Bytes are cut at that
      // many bytes, texts at that many characters; -1 means no cut.
      const std::int64_t capacity = description.DataSize > 0 ? description.DataSize - 1 : -1;
      if (value.VarType() == varBytes) {
        std::string bytes = value.AsBytes();
        if (capacity >= 0 && static_cast<std::int64_t>(bytes.size()) > capacity)
          bytes.resize(static_cast<std::size_t>(capacity));
        cell.Value = TVariant::FromBytes(std::move(bytes));
      } else {
        std::string text = value.AsString();
        if (capacity >= 0) text = CutToCharacters(std::move(text), capacity);
        cell.Value = TVariant(std::move(text));
      }
      break;
    }
    case ftWideString:
      cell.Value = TVariant(value.AsWideString());
      break;
    case ftSmallint:
    case ftWord:
    case ftInteger: {
      // The range is checked on the 128-bit value, before narrowing: 4294967297 fails for
      // ftInteger instead of wrapping to 1, and 70000 fails for ftWord.
      const __int128 v = IntegerKey(value);
      const std::int64_t low = type == ftSmallint ? INT16_MIN : (type == ftWord ? 0 : INT32_MIN);
      const std::int64_t high =
          type == ftSmallint ? INT16_MAX : (type == ftWord ? UINT16_MAX : INT32_MAX);
      if (v < low || v > high) fail();
      cell.Value = TVariant(static_cast<std::int32_t>(v));
      break;
    }
    case ftAutoInc:
    case ftLargeint: {
      std::optional<TVariant> v = LargeIntOf(value);
      if (!v) fail();
      cell.Value = std::move(*v);
      break;
    }
    case ftBoolean:
      cell.Value = TVariant(value.AsBoolean());
      break;
    case ftFloat:
    case ftCurrency:
      cell.Value = TVariant(value.AsDouble());
      break;
    case ftBCD:
    case ftFMTBcd: {
      std::optional<std::string> text = DecimalTextOf(value);
      if (!text) fail();
      cell.Value = TVariant(std::move(*text));
      break;
    }
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftTimeStamp: {
      std::optional<std::string> text = TemporalTextOf(value, type);
      if (!text) fail();
      cell.Value = TVariant(std::move(*text));
      // A date-time of 0 is stored but does not make a null date present.
      if ((type == ftDate || type == ftDateTime) && value.IsNumeric() && value.AsDouble() == 0)
        return;
      break;
    }
    case ftBytes:
    case ftVarBytes: {
      std::string bytes = value.AsBytes();
      // ftVarBytes has two bytes of DataSize that are not data, so 12 allows 10. Longer values are
      // cut without an error, and a capacity below zero counts as zero.
      const std::int64_t capacity =
          type == ftVarBytes ? description.DataSize - 2 : description.DataSize;
      if (description.DataSize > 0 && static_cast<std::int64_t>(bytes.size()) > capacity)
        bytes.resize(static_cast<std::size_t>(std::max<std::int64_t>(capacity, 0)));
      cell.Value = TVariant::FromBytes(std::move(bytes));
      break;
    }
    default:
      cell.Value = value;
      break;
  }
  cell.Null = false;
}

// An empty or null variant makes the cell null. A value that StoreValue cannot convert does the
// same and raises nothing, so a caller that has to report bad values must check IsFieldNull after
// the write.
void TSqlBuffer::WriteFieldValue(const TSqlFieldDescription& description, const TVariant& value,
                                 TSqlRecord* record) {
  if (record == nullptr) return;
  TSqlCell& cell = WritableCell(description, record);
  if (value.IsEmpty() || value.IsNull()) {
    cell.Null = true;
    // A BLOB value set to null gives up its bytes, so that nothing old shows again.
    if (cell.Blob) std::string().swap(cell.Blob->Data);
    return;
  }
  try {
    StoreValue(description, value, cell);
  } catch (const Exception&) {
    cell.Null = true;
  }
}

std::u16string TSqlBuffer::ReadFieldText(const TSqlFieldDescription& description,
                                         const TSqlRecord* record) const {
  if (record == nullptr) return {};
  const TVariant value = ReadFieldValue(description, record);
  // A null cell reads as the word NULL, a missing record as an empty text.
  if (value.IsNull()) return u"NULL";
  const TFieldType type = description.FieldType;
  try {
    // Decimals and temporal values are returned as the stored text, which keeps every digit. The
    // 64-bit integers also skip FieldValueToText, since their cells may hold an unsigned value.
    if ((IsDecimalType(type) || IsTemporalType(type)) && value.IsText())
      return value.AsWideString();
    if (type == ftAutoInc || type == ftLargeint) return value.AsWideString();
  } catch (const Exception&) {
    return {};
  }
  return FieldValueToText(value, type, OwnerDatabaseKind());
}

void TSqlBuffer::WriteFieldText(const TSqlFieldDescription& description, std::u16string_view text,
                                TSqlRecord* record) {
  // Only these types are parsed here. The others go on as text, so that StoreValue can keep a
  // decimal, a date or a 64-bit integer exactly, without a detour through a double.
  switch (description.FieldType) {
    case ftSmallint:
    case ftInteger:
    case ftBoolean:
    case ftFloat:
    case ftCurrency:
      WriteFieldValue(description,
                      TextToFieldValue(text, description.FieldType, OwnerDatabaseKind()), record);
      break;
    default:
      WriteFieldValue(description, TVariant(std::u16string(text)), record);
      break;
  }
}

void TSqlBuffer::WriteFieldBytes(const TSqlFieldDescription& description, const void* source,
                                 std::size_t length, TSqlRecord* record) {
  if (record == nullptr) return;
  // A null pointer means NULL; a valid pointer with length 0 goes on as zero bytes of data.
  if (source == nullptr) {
    WriteFieldValue(description, TVariant::Null(), record);
    return;
  }
  std::string bytes(static_cast<const char*>(source), length);
  const TFieldType type = description.FieldType;
  // The variant's type matters later: in a string column StoreValue cuts text by characters but
  // raw bytes by bytes, so only binary columns are given bytes.
  if (type == ftBytes || type == ftVarBytes || type == ftBlob || type == ftGraphic) {
    WriteFieldValue(description, TVariant::FromBytes(std::move(bytes)), record);
  } else {
    WriteFieldValue(description, TVariant(std::move(bytes)), record);
  }
}

bool TSqlBuffer::ReadFieldBytes(const TSqlFieldDescription& description, const TSqlRecord* record,
                                std::string& bytes) const {
  const TSqlCell* cell = CellOf(description, record);
  if (cell == nullptr || cell->Null) return false;
  if (IsBlobColumn(description)) {
    bytes = cell->Blob ? cell->Blob->Data : std::string();
    return true;
  }
  try {
    bytes = TextOrEmpty(cell->Value);
  } catch (const Exception&) {
    // false is kept for NULL alone; a value that cannot be turned into text gives true with no
    // bytes.
    bytes.clear();
  }
  return true;
}

// --- Order and filter ----------------------------------------------------------------------

std::int32_t TSqlBuffer::LinkFieldIndexes(std::int32_t index) const {
  if (index < 0 || index >= kMaxLinkColumns) RaiseListIndexError(index);
  return link_columns_[static_cast<std::size_t>(index)];
}

void TSqlBuffer::SetLinkFieldIndexes(std::int32_t index, std::int32_t column) {
  if (index < 0 || index >= kMaxLinkColumns) RaiseListIndexError(index);
  // The column number is not checked here; CompareRecords passes over one that is out of range.
  link_columns_[static_cast<std::size_t>(index)] = column;
}

void TSqlBuffer::SetLinkFieldCount(std::int32_t count) {
  // A count of 0 switches the link condition in PassesFilter off.
  link_column_count_ = std::clamp<std::int32_t>(count, 0, kMaxLinkColumns);
}

void TSqlBuffer::ParseFieldList(std::u16string_view text) {
  sort_columns_.clear();
  std::u16string rest(text), token, name;
  while (!rest.empty() && SortColumnCount() < kMaxSortColumns) {
    StrTokEx(rest, u",;", token);
    token = Trim(token);
    for (char16_t& c : token)
      if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    // A token that starts with a digit is a column number counted from 0, so "0" is the first
    // column, and an unquoted name such as "2nd" raises "Unknown field". Other tokens are matched
    // with the aliases without regard to ASCII case, and the first match wins.
    if (!token.empty() && IsDigitChar(token.front())) {
      std::int64_t number = 0;
      if (!TryTextToInt64(Utf16ToUtf8(token), number) || number < 0 || number >= ColumnCount())
        RaiseUnknownField(token);
      sort_columns_.push_back(static_cast<std::int32_t>(number));
      continue;
    }
    std::u16string unquoted = token;
    DeleteQuotesEx(unquoted, name);
    std::int32_t column = -1;
    for (std::int32_t i = 0; i < ColumnCount() && column < 0; ++i)
      if (SameTextAscii(fields_->Items(i)->Alias, name)) column = i;
    if (column < 0) RaiseUnknownField(token);
    sort_columns_.push_back(column);
  }
}

void TSqlBuffer::SetSort(std::u16string_view columns, std::uint8_t direction) {
  // The direction has to be set before Sort runs, because CompareRecords reads it on every
  // comparison.
  sort_direction_ = direction;
  reversed_ = false;
  ParseFieldList(columns);
  if (sort_columns_.empty()) {
    NaturalOrder();
  } else {
    Sort();
  }
}

void TSqlBuffer::ReverseOrder() {
  const std::int32_t n = Count();
  // Swaps from both ends to the middle: with 5 rows 0 and 4, then 1 and 3, while row 2 stays.
  for (std::int32_t i = 0; i < n - 1 - i; ++i) Exchange(i, n - 1 - i);
  reversed_ = !reversed_;
}

void TSqlBuffer::ReapplySort() {
  if (!sort_columns_.empty()) Sort();
  if (reversed_) {
    ReverseOrder();
    // ReverseOrder has just flipped the flag to false, but the rows are in reversed order, so it
    // is set again.
    reversed_ = true;
  }
}

// Both cells must be non-null; CompareRecords deals with nulls beforehand. Blob columns and values
// that cannot be read count as equal, so no conversion error escapes into a running sort.
int TSqlBuffer::CompareCells(const TSqlFieldDescription& description, const TSqlCell& a,
                             const TSqlCell& b) const {
  const TFieldType type = description.FieldType;
  if (IsBlobColumn(description)) return 0;
  const TVariant& x = a.Value;
  const TVariant& y = b.Value;
  try {
    if (IsStringType(type) || type == ftBytes || type == ftVarBytes)
      return CompareBytes(TextOrEmpty(x), TextOrEmpty(y));
    if (type == ftWideString) return CompareUtf16(WideOrEmpty(x), WideOrEmpty(y));
    if (IsIntegerType(type)) {
      const __int128 i = IntegerKey(x), j = IntegerKey(y);
      return i < j ? -1 : (i > j ? 1 : 0);
    }
    if (IsDecimalType(type)) return CompareDecimalText(TextOrEmpty(x), TextOrEmpty(y));
    if (IsTemporalType(type)) {
      // If either side is not a text, both are compared as date-time numbers.
      if (x.IsText() && y.IsText()) return CompareTemporalText(x.AsString(), y.AsString());
      return CompareDoubles(x.AsDateTime().Value, y.AsDateTime().Value);
    }
    if (type == ftBoolean) return static_cast<int>(x.AsBoolean()) - static_cast<int>(y.AsBoolean());
    if (type == ftFloat || type == ftCurrency) return CompareDoubles(x.AsDouble(), y.AsDouble());
    const int r = TVariant::Compare(x, y);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
  } catch (const Exception&) {
    return 0;
  }
}

int TSqlBuffer::CompareRecords(const TSqlRecord& a, const TSqlRecord& b,
                               const std::int32_t* columns, std::int32_t count) const {
  int result = 0;
  for (std::int32_t k = 0; k < count && result == 0; ++k) {
    const std::int32_t column = columns[k];
    if (column < 0 || column >= ColumnCount()) continue;
    const TSqlFieldDescription& description = *fields_->Items(column);
    const TSqlCell* ca = CellOf(description, &a);
    const TSqlCell* cb = CellOf(description, &b);
    const bool null_a = ca == nullptr || ca->Null, null_b = cb == nullptr || cb->Null;
    // Two nulls are equal, and the next column decides. One null comes before any value, so in
    // descending order, where the final result is negated, nulls come last.
    if (null_a && null_b) continue;
    if (null_a) {
      result = -1;
    } else if (null_b) {
      result = 1;
    } else {
      result = CompareCells(description, *ca, *cb);
    }
  }
  return sort_direction_ == kSortDescending ? -result : result;
}

int TSqlBuffer::CompareForSort(const TSqlRecord& a, const TSqlRecord& b) const {
  return CompareRecords(a, b, sort_columns_.data(), SortColumnCount());
}

// Decides whether a record is visible: its type has to be among the shown ones, and its link
// columns have to equal those of link_record_. A null link value matches null cells, unlike "=" in
// SQL. The sort direction only changes the sign of the comparison and so has no effect here.
bool TSqlBuffer::PassesFilter(const TSqlRecord& record) const {
  if (record.RecordType > 7 || !show_record_types_.Contains(record.RecordType)) return false;
  if (link_column_count_ > 0 &&
      CompareRecords(record, link_record_, link_columns_.data(), link_column_count_) != 0)
    return false;
  return true;
}

}  // namespace dv
