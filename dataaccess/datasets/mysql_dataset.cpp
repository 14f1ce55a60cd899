/*
 * Connects the generic dataset to MySQL: it maps column types to field types, sets up the
 * connection a statement reads from, turns fetched texts into record cells and reads column and
 * index descriptions from the server. PrepareConnection runs before rows are fetched and settles
 * the connection and character set; the first FetchRow then builds one reader per bound column,
 * and StoreValue uses these readers for the rows that follow. InternalClose drops the readers and
 * the private connection again. Catalogue reads take another path, through the query of the
 * dataset's transaction, and end in field and index descriptions. Defaults pass through
 * CatalogueDefault on the way in, and IsDefaultUsable judges the date ones later.
 */
#include "dataaccess/datasets/mysql_dataset.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

#include "platform/charset_encoding.h"
#include "dataaccess/sql/mysql_literals.h"
#include "dataaccess/sql/sql_quoted_text.h"
#include "dataaccess/sql/sql_string_literal.h"
#include "dataaccess/sql/sql_text_utils.h"
#include "platform/exceptions.h"
#include "platform/format.h"
#include "platform/text_conv.h"

namespace dv {
namespace {

// MySQL C API type numbers.
constexpr int kTypeDecimal = 0;
constexpr int kTypeTiny = 1;
constexpr int kTypeShort = 2;
constexpr int kTypeLong = 3;
constexpr int kTypeFloat = 4;
constexpr int kTypeDouble = 5;
constexpr int kTypeTimestamp = 7;
constexpr int kTypeLongLong = 8;
constexpr int kTypeInt24 = 9;
constexpr int kTypeDate = 10;
constexpr int kTypeTime = 11;
constexpr int kTypeDateTime = 12;
constexpr int kTypeYear = 13;
constexpr int kTypeNewDate = 14;
constexpr int kTypeVarChar = 15;
constexpr int kTypeBit = 16;
constexpr int kTypeJson = 245;
constexpr int kTypeNewDecimal = 246;
constexpr int kTypeTinyBlob = 249;
constexpr int kTypeMediumBlob = 250;
constexpr int kTypeLongBlob = 251;
constexpr int kTypeBlob = 252;
constexpr int kTypeVarString = 253;
constexpr int kTypeString = 254;
constexpr int kTypeGeometry = 255;
// Character set number that marks bytes instead of text; MySqlResultFieldType compares the column
// descriptor with it to choose between BLOB and memo, or bytes and string.
constexpr unsigned int kBinaryCharset = 63;

// Cuts blanks and control characters at both ends and lowers ASCII letters only. Quoted ENUM and
// SET members are lowered too, so their lengths and texts must come from the original type text.
std::u16string LowerTrimmed(std::u16string_view text) {
  while (!text.empty() && text.front() <= u' ') text.remove_prefix(1);
  while (!text.empty() && text.back() <= u' ') text.remove_suffix(1);
  std::u16string out(text);
  for (char16_t& c : out)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + (u'a' - u'A'));
  return out;
}

// substr stops at the end of the text, so a text shorter than the prefix compares unequal instead
// of throwing.
bool StartsWith(std::u16string_view text, std::u16string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Starts with the word: followed by the end, "(" or a blank.
bool StartsWithWord(std::u16string_view text, std::u16string_view word) {
  if (!StartsWith(text, word)) return false;
  // Reading text[word.size()] is in range here, as the text starts with the word and is not equal
  // to it in length. The check keeps "dec" from matching "decimal(10,2)".
  return text.size() == word.size() || text[word.size()] == u'(' || text[word.size()] == u' ';
}

// The numbers between the first brackets: "decimal(65,30)" gives 65 and 30.
void BracketNumbers(std::u16string_view text, std::int64_t& first, std::int64_t& second) {
  // -1 stands for a number that is absent or unreadable, so callers can tell "decimal" from
  // "decimal(0)"; "decimal(10)" gives 10 and -1.
  first = second = -1;
  const std::size_t open = text.find(u'(');
  if (open == std::u16string_view::npos) return;
  const std::size_t close = text.find(u')', open);
  if (close == std::u16string_view::npos) return;
  const std::string inner = Utf16ToUtf8(text.substr(open + 1, close - open - 1));
  const std::size_t comma = inner.find(',');
  std::int64_t value = 0;
  // Without a comma, substr(0, npos) takes the whole inner text, so a single number still lands in
  // first.
  if (TryTextToInt64(inner.substr(0, comma), value)) first = value;
  if (comma != std::string::npos && TryTextToInt64(inner.substr(comma + 1), value)) second = value;
}

// Lengths are computed in 64 bits and field sizes are int: 4294967295 becomes 2147483647 instead
// of wrapping, and a negative length becomes 0.
int ClampToInt(std::int64_t value) {
  return static_cast<int>(std::clamp<std::int64_t>(value, 0, std::numeric_limits<int>::max()));
}

// The number of characters (code points) of each member of an ENUM or SET type text.
std::vector<std::int64_t> MemberLengths(std::u16string_view type_text) {
  std::vector<std::int64_t> lengths;
  for (const std::u16string& member : EnumTypeMembers(type_text)) {
    // A surrogate pair is one character.
    lengths.push_back(std::count_if(member.begin(), member.end(),
                                    [](char16_t unit) { return unit < 0xDC00 || unit > 0xDFFF; }));
  }
  return lengths;
}

// Checks characters, not ranges: "0000-00-00" and "-838:59:59" pass. At least one digit is
// required, so an empty text or a lone "-" is refused.
bool IsTemporalText(std::string_view text) {
  if (text.empty()) return false;
  bool digit = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c != '-' && c != ':' && c != ' ' && c != '.' && c != 'T') {
      return false;
    }
  }
  return digit;
}

bool IsAllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Keeps controls disabled while it lives.
class ControlsGuard {
 public:
  // The dataset is held by reference and must outlive the guard. Because the destructor enables
  // the controls, the two calls stay paired when a fetch throws.
  explicit ControlsGuard(TDataSet& dataset) : dataset_(dataset) { dataset_.DisableControls(); }
  ~ControlsGuard() { dataset_.EnableControls(); }
  ControlsGuard(const ControlsGuard&) = delete;
  ControlsGuard& operator=(const ControlsGuard&) = delete;

 private:
  TDataSet& dataset_;
};

}  // namespace

const TEnumInfo& MySqlOptionInfo() {
  static const TEnumInfo info{"TZMySqlOption", {"moStoreResult", "moUseGen"}, 0};
  return info;
}

// ---- Type mapping -----------------------------------------------------------------------------

TFieldType MySqlColumnFieldType(std::u16string_view type_text, bool alternative_view, int& size,
                                int& decimals, int& sub_kind) {
  // The general mapping runs first and its type, size, decimals and sub kind are the starting
  // answer; the branches below replace only what differs for MySQL, and a type none of them
  // matches keeps that answer.
  int third = 0;
  TFieldType type = MySqlTypeTextToFieldType(type_text, size, decimals, third, alternative_view);
  sub_kind = third;
  const std::u16string t = LowerTrimmed(type_text);
  std::int64_t first = -1, second = -1;

  // Must come before the ENUM branch, which would turn this column into a wide string.
  if (type == ftBoolean && StartsWith(t, u"enum")) return type;  // the alternative view
  if (StartsWithWord(t, u"enum") || StartsWithWord(t, u"set")) {
    // Never cut: an ENUM value is one member, a SET value up to all of them with commas.
    const std::vector<std::int64_t> lengths = MemberLengths(type_text);
    std::int64_t longest = 0, all = 0;
    for (std::int64_t length : lengths) {
      longest = std::max(longest, length);
      all += length;
    }
    // A SET value joins its members with commas, one fewer than there are members. For
    // set('a','bc') that is 1 + 2 + 1 = 4 characters, while enum('a','bc') needs only the longest,
    // 2.
    if (!lengths.empty()) all += static_cast<std::int64_t>(lengths.size()) - 1;
    size = ClampToInt(StartsWith(t, u"enum") ? longest : all);
    decimals = 0;
    sub_kind = 0;
    return ftWideString;
  }
  if (StartsWithWord(t, u"decimal") || StartsWithWord(t, u"numeric") || StartsWithWord(t, u"dec") ||
      StartsWithWord(t, u"fixed")) {
    BracketNumbers(t, first, second);
    // A missing precision counts as 10 and a missing scale as 0, which is what MySQL itself
    // assumes. Here size is the precision; MySqlResultFieldType puts the number of decimals into
    // size instead.
    size = ClampToInt(first < 0 ? 10 : first);
    decimals = ClampToInt(second < 0 ? 0 : second);
    return ftBCD;
  }
  if (StartsWithWord(t, u"bit")) {
    size = 0;
    return ftLargeint;
  }
  if (StartsWithWord(t, u"bool") || StartsWithWord(t, u"boolean")) return ftInteger;
  // ftLargeint alone does not say whether the upper half of the unsigned range is allowed, so the
  // sub kind records it. The word is searched in the whole type text because a display width may
  // stand between, as in "bigint(20) unsigned".
  if (StartsWithWord(t, u"bigint") && t.find(u"unsigned") != std::u16string::npos) {
    size = 0;
    sub_kind = kSubKindUnsignedBigInt;
    return ftLargeint;
  }
  if (StartsWithWord(t, u"binary") || StartsWithWord(t, u"varbinary")) {
    BracketNumbers(t, first, second);
    // BINARY without a length means one byte in MySQL. The shorter StartsWith test below is
    // enough, as only the two words checked above get here and "varbinary" does not begin with
    // "binary".
    size = ClampToInt(first < 0 ? 1 : first);
    return StartsWith(t, u"binary") ? ftBytes : ftVarBytes;
  }
  return type;
}

TFieldType MySqlResultFieldType(int type, unsigned int flags, unsigned int charset_number,
                                std::int64_t length, int decimals, int& size) {
  // The character set tells binary strings from texts; without one (tunnelled results) the
  // BINARY flag does.
  const bool binary =
      charset_number != 0 ? charset_number == kBinaryCharset : (flags & BINARY_FLAG) != 0;
  const bool auto_increment = (flags & AUTO_INCREMENT_FLAG) != 0;
  size = 0;
  switch (type) {
    case kTypeBit:
      return ftLargeint;
    case kTypeTiny:
    case kTypeShort:
    case kTypeInt24:
    case kTypeYear:
      // These types fit a signed 32-bit integer even when unsigned; the largest, an unsigned
      // MEDIUMINT, ends at 16777215.
      return auto_increment ? ftAutoInc : ftInteger;
    case kTypeLong:
    case kTypeLongLong:
      // INT shares the 64-bit field type with BIGINT because an unsigned INT reaches 4294967295,
      // beyond a signed 32-bit integer.
      return auto_increment ? ftAutoInc : ftLargeint;
    case kTypeFloat:
    case kTypeDouble:
      return ftFloat;
    case kTypeDecimal:
    case kTypeNewDecimal:
      // For ftBCD the size carries the number of decimals, not the total digits.
      size = std::max(decimals, 0);
      return ftBCD;
    case kTypeTimestamp:
    case kTypeDateTime:
      return ftDateTime;
    case kTypeDate:
    case kTypeNewDate:
      return ftDate;
    case kTypeTime:
      return ftTime;
    case kTypeTinyBlob:
    case kTypeMediumBlob:
    case kTypeLongBlob:
    case kTypeBlob:
      return binary ? ftBlob : ftMemo;
    case kTypeGeometry:
      return ftBlob;
    case kTypeJson:
      return ftMemo;
    case kTypeString:
      size = ClampToInt(length);
      // Tested before the character set, so an ENUM or SET column stays text even when its
      // character set is the binary one.
      if (flags & (ENUM_FLAG | SET_FLAG)) return ftWideString;
      return binary ? ftBytes : ftWideString;
    default:  // VARCHAR, VAR_STRING and types this mapping does not know
      size = ClampToInt(length);
      return binary ? ftVarBytes : ftWideString;
  }
}

// ---- TZCustomMySqlDataset ---------------------------------------------------------------------

TZCustomMySqlDataset::TZCustomMySqlDataset(TComponent* owner)
    : TZDataset(owner),
      private_connection_(std::make_unique<TDirMySqlConnect>()),
      private_session_(std::make_unique<TDirMySqlTransact>(private_connection_.get())) {
  // The private session was given the raw pointer of the private connection, so the connection has
  // to be constructed before it and destroyed after it. Neither is opened here; PrepareConnection
  // does that when moStoreResult is off.
  SetDatabaseKind(dkMySql);
  SetStatement(std::make_unique<TDirMySqlQuery>());
}

TZCustomMySqlDataset::~TZCustomMySqlDataset() {
  // Closed while this class's part still exists (its InternalClose runs).
  try {
    // An exception leaving a destructor would end the program, so a failure while closing is
    // dropped here.
    CloseCursorQuietly();
  } catch (...) {
  }
}

const TClassInfo& TZCustomMySqlDataset::StaticClassInfo() {
  static const TClassInfo info =
      TClassInfoBuilder<TZCustomMySqlDataset>("TZCustomMySqlDataset", &TZDataset::StaticClassInfo())
          .OrdinalAccessor(
              "ExtraOptions", TTypeKind::tkSet, "Set of TZMySqlOption", &MySqlOptionInfo(),
              [](TZCustomMySqlDataset& d) {
                return static_cast<std::int64_t>(d.ExtraOptions().Mask());
              },
              [](TZCustomMySqlDataset& d, std::int64_t mask) {
                // The option set travels as a bit mask in a 64-bit ordinal; the cast keeps its
                // lowest eight bits and drops the rest.
                d.SetExtraOptions(TZMySqlOptions::FromMask(static_cast<std::uint8_t>(mask)));
              })
          .Boolean("AlternativeView", &TZCustomMySqlDataset::alternative_view_)
          .Build();
  return info;
}

std::u16string TZCustomMySqlDataset::QuoteName(std::u16string_view name) const {
  // An empty name stays empty instead of becoming a pair of quotes around nothing.
  if (name.empty()) return {};
  return QuoteNameForHandle(nullptr, name);
}

void TZCustomMySqlDataset::PrepareConnection() {
  TZDataset::PrepareConnection();
  // Readers hold column numbers and value types of one result. Marking them stale makes the next
  // FetchRow rebuild them for the new statement.
  readers_ready_ = false;
  TDirMySqlQuery* statement = MySqlStatement();
  if (extra_options_.Contains(moStoreResult)) {
    // With the whole result stored on the client, the shared connection is free for other
    // statements while rows are read, so the statement keeps the connection it already has.
    statement->SetStoreResult(true);
  } else {
    // Rows read one by one on a connection of their own, with every setting of the shared
    // one: the same server, way (direct or tunnel) and character set.
    const TZMySqlDatabase* database = Database();
    const TDirMySqlConnect* shared = database ? database->MySqlConnect() : nullptr;
    if (!shared) throw EDatabaseError(kServerConnectionErrorText);
    // The pair is reused from one opening to the next, so it is shut down before the new settings
    // go in, the session ahead of the connection it runs on.
    private_session_->Close();
    private_connection_->Disconnect();
    private_connection_->SetHost(shared->Host());
    private_connection_->SetPort(shared->Port());
    private_connection_->SetDatabase(shared->Database());
    private_connection_->SetLogin(shared->Login());
    private_connection_->SetPassword(shared->Password());
    private_connection_->SetCharset(shared->Charset());
    private_connection_->SetClientFlags(shared->ClientFlags());
    private_connection_->SetTunnelUrl(shared->TunnelUrl());
    private_connection_->SetTunnelSecret(shared->TunnelSecret());
    private_connection_->SetTunnelAcceptUntrustedCertificate(
        shared->TunnelAcceptUntrustedCertificate());
    private_connection_->SetUseTunnel(shared->UseTunnel());
    private_connection_->Connect();
    // Success is judged by Active, both here and after opening the session below, so a failure
    // that shows only in that state still ends in EDatabaseError.
    if (!private_connection_->Active()) throw EDatabaseError(kServerConnectionErrorText);
    const TZMySqlTransact* transact = Transaction();
    private_session_->SetTransactSafe(transact ? transact->TransactSafe() : false);
    private_session_->Open();
    if (!private_session_->Active()) throw EDatabaseError(kServerConnectionErrorText);
    // The statement is switched over only once both parts are active. It gets plain pointers; the
    // dataset keeps the ownership, so the pair must stay alive as long as the statement may use
    // it.
    statement->SetConnect(private_connection_.get());
    statement->SetTransact(private_session_.get());
    statement->SetStoreResult(false);
  }
  // Asked from the statement, not from the database, so the character set is that of the
  // connection actually used in either mode.
  const auto* connect = dynamic_cast<const TDirMySqlConnect*>(statement->Connect());
  charset_ = connect ? connect->Charset() : myctUnknown;
  // An unknown character set is treated like UTF-8: text and memo values are then copied byte for
  // byte, where other sets go through UTF-16 first.
  memo_as_utf8_ = charset_ == myctUnknown || charset_ == myctUtf8 || charset_ == myctUtf8mb4;
}

// The base class closes first, while the private connection is still up. The readers go next
// because they point to field descriptions they do not own, and the session closes before its
// connection. The private pair is closed whatever the options say now, as they may have changed
// since the opening.
void TZCustomMySqlDataset::InternalClose() {
  TZDataset::InternalClose();
  readers_.clear();
  readers_ready_ = false;
  private_session_->Close();
  private_connection_->Disconnect();
}

void TZCustomMySqlDataset::ResultColumnType(int column, TFieldType& type, int& size) {
  TDirMySqlQuery* statement = MySqlStatement();
  const MYSQL_FIELD* field = statement->FieldDescriptor(column);
  // Without a descriptor there are no flags and no character set to map from, so the general
  // mapping decides.
  if (!field) {
    TZDataset::ResultColumnType(column, type, size);
    return;
  }
  // The largest of the three lengths wins so that a field is not made too short: 20, 80 and 12
  // give 80.
  const std::int64_t length =
      std::max({statement->GetFieldSize(column), static_cast<std::int64_t>(field->length),
                static_cast<std::int64_t>(field->max_length)});
  // The mask keeps the type within one byte, the range of the type constants above.
  type = MySqlResultFieldType(static_cast<int>(field->type) & 0xFF, field->flags, field->charsetnr,
                              length, static_cast<int>(field->decimals), size);
}

// Turns the two kinds of value whose wire form differs from their field text into that text; other
// values are copied unchanged. StoreValue calls it only for readers whose convert flag is set.
std::string TZCustomMySqlDataset::ConvertFetchedValue(std::string_view text, int column) {
  const int type = MySqlStatement()->GetFieldType(column);
  if (type == kTypeBit) {
    // The bits arrive as big-endian bytes.
    if (text.size() > 8) throw EDatabaseError("BIT value longer than 64 bits");
    std::uint64_t number = 0;
    // The bytes 0x01 0x02 give 1 * 256 + 2 = 258. The cast to unsigned char matters: a byte from
    // 0x80 up could otherwise be sign-extended and set all higher bits.
    for (char c : text) number = (number << 8) | static_cast<unsigned char>(c);
    return std::to_string(number);
  }
  // Only a timestamp made of digits alone, such as 20240131120000, needs separating; one that
  // already has delimiters falls through.
  if (type == kTypeTimestamp && IsAllDigits(text)) return SeparateCompactTimestamp(text);
  return std::string(text);
}

// Works out once per result how each bound field is read, so that StoreValue needs no type lookup
// or cast per value. It needs an open statement, since the column types come from there.
void TZCustomMySqlDataset::BuildReaders() {
  readers_.clear();
  TDirMySqlQuery* statement = MySqlStatement();
  const TSqlFields& fields = Rows().Fields();
  // A row id added to the statement takes the first column and moves the others by one.
  const int offset = SqlAnalysis().RowIdAdded() ? 1 : 0;
  for (std::int32_t i = 0; i < fields.Count(); ++i) {
    const TSqlFieldDescription* description = fields.Items(i);
    const auto* field = dynamic_cast<const TDataSetField*>(description->BoundField);
    // Fields with no dataset field bound to them, or with no column of the result behind them, get
    // no reader, and their cells are not written while fetching.
    if (!field || field->FieldNo() <= 0) continue;
    ColumnReader reader;
    reader.description = description;
    // FieldNo counts from 1 and statement columns from 0: field 3 is read from column 2, or from
    // column 3 behind an added row id.
    reader.column = field->FieldNo() - 1 + offset;
    const int type = statement->GetFieldType(reader.column);
    reader.bit = type == kTypeBit;
    reader.convert = reader.bit || type == kTypeTimestamp;
    // The kind follows the type of the bound field, not the column type, so a column is checked
    // against the limits of the field that receives it.
    switch (field->DataType()) {
      case ftSmallint:
        reader.kind = ReadKind::kInteger;
        reader.low = std::numeric_limits<std::int16_t>::min();
        reader.high = std::numeric_limits<std::int16_t>::max();
        break;
      case ftWord:
        reader.kind = ReadKind::kInteger;
        reader.low = 0;
        reader.high = std::numeric_limits<std::uint16_t>::max();
        break;
      case ftInteger:
        reader.kind = ReadKind::kInteger;
        reader.low = std::numeric_limits<std::int32_t>::min();
        reader.high = std::numeric_limits<std::int32_t>::max();
        break;
      case ftLargeint:
      // An auto-increment column may be a BIGINT, so it is read with the full 64-bit range.
      case ftAutoInc:
        reader.kind = ReadKind::kLargeInt;
        break;
      case ftBoolean:
        reader.kind = ReadKind::kBoolean;
        break;
      case ftFloat:
      case ftCurrency:
        reader.kind = ReadKind::kFloat;
        // Remembers a single-precision column, whose text StoreValue parses as float before
        // widening it.
        reader.single = type == kTypeFloat;
        break;
      case ftBCD:
      case ftFMTBcd:
        reader.kind = ReadKind::kDecimal;
        break;
      case ftDate:
      case ftTime:
      case ftDateTime:
      case ftTimeStamp:
        reader.kind = ReadKind::kTemporal;
        break;
      case ftWideString:
        reader.kind = ReadKind::kWideText;
        break;
      case ftString:
      case ftFixedChar:
      case ftGuid:
        reader.kind = ReadKind::kText;
        break;
      case ftBytes:
      case ftVarBytes:
        reader.kind = ReadKind::kBytes;
        break;
      case ftBlob:
      case ftGraphic:
        reader.kind = ReadKind::kBlob;
        break;
      case ftMemo:
      case ftFmtMemo:
        reader.kind = ReadKind::kMemo;
        break;
      default:
        // Thrown before readers_ready_ is set, so a later fetch starts again with an empty reader
        // list instead of using a partial one.
        throw EDatabaseError("Unknown type: " + field->FieldName());
    }
    readers_.push_back(reader);
  }
  readers_ready_ = true;
}

// Always throws. StoreValue relies on that: it has no return after its calls and would otherwise
// go on to store a value that failed to parse.
void TZCustomMySqlDataset::RaiseBadValue(const ColumnReader& reader) const {
  const std::string name =
      reader.description->BoundField ? reader.description->BoundField->FieldName() : std::string();
  throw EDatabaseError(Format("Invalid value of field '%s'", {name}));
}

// Writes one column of the statement's current row into the record. The null flag is cleared as
// the last step, so a value that raises leaves its cell as it was.
void TZCustomMySqlDataset::StoreValue(const ColumnReader& reader, TSqlRecord* record) {
  TDirMySqlQuery* statement = MySqlStatement();
  const char* buffer = statement->GetFieldBuffer(reader.column);
  if (buffer == nullptr) return;  // NULL: the cell stays null (a BLOB empty)
  // Numbers and temporal values hold no NUL byte and are NUL-terminated, as every value of a
  // row is: their length needs no call into the client library (which counts all lengths
  // of the row each time it is asked).
  const bool plain =
      !reader.bit && (reader.kind == ReadKind::kInteger || reader.kind == ReadKind::kLargeInt ||
                      reader.kind == ReadKind::kFloat || reader.kind == ReadKind::kDecimal ||
                      reader.kind == ReadKind::kTemporal);
  // BIT is kept out of the strlen path because its raw bytes may include zero, which would cut the
  // value short. Bytes, BLOBs and texts may hold zeros too and use the length reported by the
  // statement.
  const std::size_t length = plain ? std::strlen(buffer)
                                   : static_cast<std::size_t>(std::max<std::int64_t>(
                                         statement->GetFieldSize(reader.column), 0));
  std::string_view raw(buffer, length);
  // Declared outside the block because raw views it until the end of the method.
  std::string converted;
  if (reader.convert) {
    converted = ConvertFetchedValue(raw, reader.column);
    raw = converted;
  }
  TSqlBuffer& rows = Rows();
  TSqlCell& cell = record->Cells[static_cast<std::size_t>(reader.description->FieldIndex)];
  switch (reader.kind) {
    case ReadKind::kInteger: {
      std::int64_t value = 0;
      // The limits are those of the field type, so 40000 raises for an ftSmallint field, whose
      // upper limit is 32767. They also guarantee that the cast to 32 bits below loses nothing.
      if (!TryTextToInt64(raw, value) || value < reader.low || value > reader.high)
        RaiseBadValue(reader);
      cell.Value = TVariant(static_cast<std::int32_t>(value));
      break;
    }
    case ReadKind::kLargeInt: {
      std::int64_t value = 0;
      std::uint64_t unsigned_value = 0;
      if (reader.bit) {
        // BIT values are unsigned 64-bit numbers, whatever their size.
        if (!TryTextToUInt64(raw, unsigned_value)) RaiseBadValue(reader);
        cell.Value = TVariant(unsigned_value);
      } else if (TryTextToInt64(raw, value)) {
        // Signed is tried first, so the variant's type depends on the value: 9223372036854775807
        // is stored signed, and 9223372036854775808, one more, falls to the unsigned branch.
        cell.Value = TVariant(value);
      } else if (TryTextToUInt64(raw, unsigned_value)) {
        cell.Value = TVariant(unsigned_value);
      } else {
        RaiseBadValue(reader);
      }
      break;
    }
    case ReadKind::kBoolean: {
      if (reader.bit) {
        std::uint64_t value = 0;
        // ConvertFetchedValue has already turned the bits into a decimal number, so this parses
        // text, not raw bytes.
        if (!TryTextToUInt64(raw, value)) RaiseBadValue(reader);
        cell.Value = TVariant(value != 0);
      } else {
        // Only the first character counts: "1", "true" and "Yes" are true, while "0", "false" and
        // an empty text are false.
        const char c = raw.empty() ? '\0' : raw.front();
        cell.Value = TVariant(c == 'T' || c == 't' || c == 'Y' || c == 'y' || c == '1');
      }
      break;
    }
    case ReadKind::kFloat: {
      const char* first = raw.data();
      const char* last = raw.data() + raw.size();
      // std::from_chars does not accept a leading plus sign, so it is skipped here.
      if (first != last && *first == '+') ++first;
      if (reader.single) {
        // Parsing as float first gives the value the column really holds: "0.1" becomes the
        // nearest float, about 0.100000001, and is widened only afterwards.
        float value = 0;
        const auto r = std::from_chars(first, last, value, std::chars_format::general);
        if (r.ec != std::errc() || r.ptr != last) RaiseBadValue(reader);
        cell.Value = TVariant(static_cast<double>(value));
      } else {
        double value = 0;
        const auto r = std::from_chars(first, last, value, std::chars_format::general);
        // Stopping before the end counts as an error, so "1.5abc" raises instead of being stored
        // as 1.5.
        if (r.ec != std::errc() || r.ptr != last) RaiseBadValue(reader);
        cell.Value = TVariant(value);
      }
      break;
    }
    case ReadKind::kDecimal:
      if (!IsDecimalText(raw)) RaiseBadValue(reader);
      // Kept as text, because a double could not hold all 65 digits a DECIMAL may have.
      cell.Value = TVariant(std::string(raw));
      break;
    case ReadKind::kTemporal:
      if (!IsTemporalText(raw)) RaiseBadValue(reader);
      cell.Value = TVariant(std::string(raw));
      break;
    case ReadKind::kWideText:
      cell.Value = TVariant(CharsetFromServer(raw, charset_));
      break;
    case ReadKind::kText: {
      const std::string text =
          memo_as_utf8_ ? std::string(raw) : Utf16ToUtf8(CharsetFromServer(raw, charset_));
      // WriteFieldBytes receives the whole record and fills the cell itself, which is why this
      // branch returns without reaching the null flag below.
      rows.WriteFieldBytes(*reader.description, text.data(), text.size(), record);
      return;
    }
    case ReadKind::kBytes:
      cell.Value = TVariant::FromBytes(std::string(raw));
      break;
    case ReadKind::kBlob:
    case ReadKind::kMemo: {
      TSqlBlobValue* blob = rows.BlobOf(*reader.description, record);
      if (!blob) RaiseBadValue(reader);
      blob->Kind = 0;
      // BLOB bytes are never converted. Memo text is kept as UTF-8, so it is copied only when the
      // connection already delivers that, or when its character set is unknown.
      if (reader.kind == ReadKind::kBlob || memo_as_utf8_) {
        blob->Data.assign(raw.data(), raw.size());
      } else {
        blob->Data = Utf16ToUtf8(CharsetFromServer(raw, charset_));
      }
      break;
    }
  }
  cell.Null = false;
}

// Reads on until one more row is visible or the statement ends. Rows the filter refuses are kept
// in the buffer but do not raise Count(), so a single call may read many rows.
void TZCustomMySqlDataset::FetchRow() {
  TSqlBuffer& rows = Rows();
  TDirMySqlQuery* statement = MySqlStatement();
  if (!readers_ready_) BuildReaders();
  const std::int32_t shown = rows.Count();
  ControlsGuard guard(*this);
  while (!StatementAtEnd() && rows.Count() == shown) {
    // The opened statement already stands on its first row, so the first pass must not move.
    // Taken() is asked instead of Count() because refused rows have been read as well; with
    // Count() a refused first row would be read again.
    if (rows.Taken() > 0) statement->Next();
    if (OnProgress) {
      bool cancel = false;
      const std::int64_t position = statement->RecNo() + 1;
      // The record count may lag behind while rows arrive one by one, so the maximum is never
      // below the position: position 5 with a count of 0 reports 5 of 5.
      const std::int64_t max = std::max(position, statement->GetRecordCount());
      OnProgress(this, psRunning, ppFetching, position, max, cancel);
      if (cancel) {
        // Closing comes before the end check below, so that check already sees the closed
        // statement.
        statement->Close();
        SetFetchCancelled();
      }
    }
    // Next() may have passed the last row, and a record must not be added for a row that does not
    // exist.
    if (StatementAtEnd()) break;
    TSqlRecord* record = rows.AddRecord();
    try {
      for (const ColumnReader& reader : readers_) StoreValue(reader, record);
    } catch (...) {
      // No half-read row stays behind.
      rows.DeleteRecord(rows.Count() - 1);
      throw;
    }
    // The filter can judge the row only after all its cells are filled. If it refuses, Count()
    // drops back to the value in shown and the loop reads the next row.
    rows.RecheckItem(rows.Count() - 1);
  }
}

// Runs a catalogue statement and hands each row to the callback. All catalogue reads share the
// transaction's one query, so the callback must not start another: that would close the query it
// is being called from.
void TZCustomMySqlDataset::ReadCatalogue(const std::u16string& statement,
                                         const std::function<void(TDirQuery& query)>& each_row) {
  // The base class version is named explicitly; the catalogue is read through the dataset's own
  // transaction, not through the private session, which may be busy delivering rows.
  TZTransact* transact = TZDataset::Transaction();
  if (!transact || !transact->Query()) return;
  TDirQuery& query = *transact->Query();
  query.Close();
  query.SetSql(statement);
  // A failure (an unknown table, say) leaves the query without rows: no descriptions then.
  query.Open();
  try {
    if (query.Active())
      for (query.First(); !query.GetEof(); query.Next()) each_row(query);
  } catch (...) {
    // The shared query is closed on this path too, so a throwing callback does not leave it open
    // for the next user.
    query.Close();
    throw;
  }
  query.Close();
}

namespace {

bool IsDefaultDigit(char16_t c) {
  return c >= u'0' && c <= u'9';
}

// A function call (name(...)) or a parenthesised expression, as the server prints a default
// it computes.
bool LooksLikeExpression(std::u16string_view text) {
  // "uuid()" and "(1 + 2)" count as expressions. "hello (world)" does not, because the blank ends
  // the word before a bracket is reached, and neither does "5(x)", as a name here may not begin
  // with a digit.
  if (text.size() < 2 || text.back() != u')') return false;
  if (text.front() == u'(') return true;
  std::size_t i = 0;
  auto word = [](char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c == u'.' ||
           c == u'$' || IsDefaultDigit(c);
  };
  if (IsDefaultDigit(text[0])) return false;
  while (i < text.size() && word(text[i])) ++i;
  return i > 0 && i < text.size() && text[i] == u'(';
}

std::string QuotedDefault(std::u16string_view value) {
  std::string out = "'";
  // Going byte by byte is enough: in UTF-8 the quote byte never occurs inside a longer character.
  // The text it's becomes 'it''s'.
  for (char c : Utf16ToUtf8(value)) {
    out += c;
    if (c == '\'') out += c;
  }
  return out + "'";
}

// The default of a column as the description keeps it: a literal value as a quoted string
// (quotes doubled, nothing else escaped) or a number; an expression the server computes when
// it fills the column (CURRENT_TIMESTAMP, UUID(), (1 + 2)) as the server's text, which is
// neither; empty for none. SHOW COLUMNS shows a literal as its bare value, except for the
// BLOB and TEXT types (and on some servers every string type), whose defaults it prints as
// expressions, strings quoted; BIT defaults come as b'0101'.
std::string CatalogueDefault(const std::u16string& shown, std::u16string_view type_text,
                             std::u16string_view extra, bool backslash_escapes) {
  // The bare word means there is no default, which the description keeps as an empty text.
  if (shown == u"NULL") return {};
  const std::u16string type = LowerTrimmed(type_text);
  const std::string as_is = Utf16ToUtf8(shown);
  // Servers that mark computed defaults say so.
  if (LowerTrimmed(extra).find(u"default_generated") != std::u16string::npos) return as_is;
  std::u16string value;
  // A literal the server printed with quotes is decoded and quoted again, so that only doubled
  // quotes remain: with backslash escapes on, 'it\'s' becomes 'it''s'. If decoding fails, the
  // rules by type below decide.
  if (shown.size() >= 2 && shown.front() == u'\'' &&
      DecodeSQLString(shown, backslash_escapes, value))
    return QuotedDefault(value);
  auto any_of = [&](std::initializer_list<std::u16string_view> words) {
    for (std::u16string_view w : words)
      if (StartsWithWord(type, w)) return true;
    return false;
  };
  if (StartsWithWord(type, u"bit")) {
    if (shown.size() >= 3 && (shown[0] == u'b' || shown[0] == u'B') && shown[1] == u'\'' &&
        shown.back() == u'\'') {
      std::uint64_t number = 0;
      // Drops the leading b and quote and the closing quote: b'0101' has 7 characters, 4 of them
      // taken from index 2, and the loop turns them into 5.
      const std::u16string_view bits = std::u16string_view(shown).substr(2, shown.size() - 3);
      // More than 64 digits would push the first ones out of the number, so such a text is passed
      // on unchanged.
      if (bits.size() > 64) return as_is;
      for (char16_t c : bits) {
        if (c != u'0' && c != u'1') return as_is;
        number = (number << 1) | (c == u'1' ? 1u : 0u);
      }
      return std::to_string(number);
    }
    return as_is;  // a number, or an expression
  }
  if (any_of({u"tinyint", u"smallint", u"mediumint", u"int", u"integer", u"bigint", u"decimal",
              u"dec", u"numeric", u"fixed", u"float", u"double", u"real", u"year", u"bool",
              u"boolean"}))
    return as_is;  // a number, or an expression: neither is quoted
  if (any_of({u"date", u"datetime", u"timestamp", u"time"})) {
    // A literal date has only digits and separators, so 2024-01-31 is quoted, while the letters of
    // CURRENT_TIMESTAMP mark it as computed.
    const bool plain = !shown.empty() && std::all_of(shown.begin(), shown.end(), [](char16_t c) {
      return IsDefaultDigit(c) || c == u'-' || c == u':' || c == u'.' || c == u' ';
    });
    return plain ? QuotedDefault(shown) : as_is;
  }
  if (any_of({u"tinyblob", u"blob", u"mediumblob", u"longblob", u"tinytext", u"text", u"mediumtext",
              u"longtext", u"json", u"geometry", u"point", u"linestring", u"polygon", u"multipoint",
              u"multilinestring", u"multipolygon", u"geometrycollection"}))
    return as_is;  // printed as an expression: a quoted string was taken above
  // Quoted before the expression test below is reached, as a member may itself look like a call,
  // for example a(b).
  if (any_of({u"enum", u"set"})) return QuotedDefault(shown);
  // Only the remaining types, mainly CHAR and VARCHAR, are judged by the look of the text. An
  // empty default becomes '', which stays distinct from having no default.
  return LooksLikeExpression(shown) ? as_is : QuotedDefault(shown);
}

}  // namespace

void TZCustomMySqlDataset::ReadTableFields(std::u16string_view table,
                                           std::u16string_view quoted_table, TSqlFields& fields) {
  // SHOW COLUMNS lists name, type, null, key, default and extra in this order, and the fixed
  // positions below depend on it.
  ReadCatalogue(u"SHOW COLUMNS FROM " + std::u16string(quoted_table), [&](TDirQuery& query) {
    const std::u16string name = query.GetField(0);
    const std::u16string type_text = query.GetField(1);
    int size = 0, decimals = 0, sub_kind = 0;
    const TFieldType type =
        MySqlColumnFieldType(type_text, alternative_view_, size, decimals, sub_kind);
    int extra = query.FieldIndex(u"Extra");
    // Falls back to the last column, where the server puts this one, if it is not found by name.
    if (extra < 0) extra = query.GetFieldCount() - 1;
    // The default: a literal value, or an expression the server computes; empty for none.
    const std::string default_text =
        query.FieldIsNull(4) ? std::string()
                             : CatalogueDefault(query.GetField(4), type_text, query.GetField(extra),
                                                !NoBackslashEscapes());
    const bool auto_increment = SameTextAscii(query.GetField(extra), u"auto_increment");
    const bool nullable = !query.GetField(2).empty();
    fields.AddDescription(table, name, name, Utf16ToUtf8(type_text), type, size, decimals,
                          auto_increment ? 1 : 0, nullable, default_text, false, 0, sub_kind);
  });
}

void TZCustomMySqlDataset::ReadTableIndices(std::u16string_view table,
                                            std::u16string_view quoted_table, TSqlFields& fields,
                                            TSqlIndices& indices) {
  (void)fields;
  // SHOW INDEX returns one row per indexed column. For an index over a and b, the first row
  // creates the description and the second finds it again by name and table and adds its column.
  ReadCatalogue(u"SHOW INDEX FROM " + std::u16string(quoted_table), [&](TDirQuery& query) {
    const std::u16string key_name = query.GetField(2);
    const std::u16string column = query.GetField(4);
    TZIndexKeyType key_type = ktPlainIndex;
    // A "0" in the second column means duplicates are not allowed. Such a key is the primary one
    // only under the name PRIMARY; otherwise it is a unique index.
    if (query.GetField(1) == u"0") key_type = key_name == u"PRIMARY" ? ktPrimaryKey : ktUniqueIndex;
    const TZIndexSortType sort_type = query.GetField(5) == u"A" ? stAscending : stDescending;
    // One index per name and table; a column is taken whole (its name may hold commas).
    TSqlIndexDescription* index = nullptr;
    for (std::int32_t i = 0; i < indices.Count() && !index; ++i) {
      TSqlIndexDescription* candidate = indices.Items(i);
      if (SameTextAscii(candidate->Name, key_name) && candidate->Table == table) index = candidate;
    }
    if (!index) {
      index = indices.Add();
      index->Name = key_name;
      index->Table = std::u16string(table);
    }
    index->KeyType = key_type;
    index->SortType = sort_type;
    // Columns are appended in row order, which is their order within the index. Past
    // kMaxIndexColumns further columns are left out, while the index itself stays listed.
    if (!column.empty() && index->ColumnCount() < kMaxIndexColumns)
      index->Columns.push_back(column);
  });
}

// ---- TZMySqlQuery -----------------------------------------------------------------------------

TZMySqlQuery::~TZMySqlQuery() = default;

// Built on the first call and linked to the class information of the base dataset. Boolean and
// character properties travel as 64-bit ordinals, so each setter converts the number back.
const TClassInfo& TZMySqlQuery::StaticClassInfo() {
  static const TClassInfo info =
      TClassInfoBuilder<TZMySqlQuery>("TZMySqlQuery", &TZCustomMySqlDataset::StaticClassInfo())
          .OrdinalAccessor(
              "MacroChar", TTypeKind::tkWChar, "WideChar", nullptr,
              [](TZMySqlQuery& q) { return static_cast<std::int64_t>(q.MacroChar()); },
              [](TZMySqlQuery& q, std::int64_t v) { q.SetMacroChar(static_cast<char16_t>(v)); })
          .ObjectAccessor(
              "Macros", [](TZMySqlQuery& q) -> TObject* { return &q.Macros(); }, "TParams")
          .OrdinalAccessor(
              "MacroCheck", TTypeKind::tkEnumeration, "Boolean", &BooleanTypeInfo(),
              [](TZMySqlQuery& q) { return static_cast<std::int64_t>(q.MacroCheck()); },
              [](TZMySqlQuery& q, std::int64_t v) { q.SetMacroCheck(v != 0); })
          // Stored as "ParamData" (TZDataset::DefineProperties).
          .ObjectAccessor(
              "Params", [](TZMySqlQuery& q) -> TObject* { return &q.Params(); }, "TParams")
          .NotStored()
          .OrdinalAccessor(
              "ParamCheck", TTypeKind::tkEnumeration, "Boolean", &BooleanTypeInfo(),
              [](TZMySqlQuery& q) { return static_cast<std::int64_t>(q.ParamCheck()); },
              [](TZMySqlQuery& q, std::int64_t v) { q.SetParamCheck(v != 0); })
          .Reference<TDataSource>(
              "DataSource", [](TZMySqlQuery& q) { return q.DataSource(); },
              [](TZMySqlQuery& q, TDataSource* v) { q.SetDataSource(v); }, "TDataSource")
          .ObjectAccessor(
              "Sql", [](TZMySqlQuery& q) -> TObject* { return &q.SqlStrings(); }, "TStrings")
          .OrdinalAccessor(
              "RequestLive", TTypeKind::tkEnumeration, "Boolean", &BooleanTypeInfo(),
              [](TZMySqlQuery& q) { return static_cast<std::int64_t>(q.RequestLive()); },
              [](TZMySqlQuery& q, std::int64_t v) { q.SetRequestLive(v != 0); })
          .OrdinalAccessor(
              "Active", TTypeKind::tkEnumeration, "Boolean", &BooleanTypeInfo(),
              [](TZMySqlQuery& q) { return static_cast<std::int64_t>(q.Active()); },
              [](TZMySqlQuery& q, std::int64_t v) { q.SetActive(v != 0); })
          .Build();
  return info;
}

// Tells which table and column a result column comes from. False means the server's version gives
// no reliable answer; true with empty texts means the origin was asked for but there is none to
// report.
bool TZMySqlQuery::GetColumnOrigin(int column, std::u16string& table_alias,
                                   std::u16string& column_name, std::u16string& table) {
  table_alias.clear();
  column_name.clear();
  table.clear();
  TDirMySqlQuery* statement = MySqlStatement();
  const auto* session = dynamic_cast<const TDirMySqlTransact*>(statement->Transact());
  if (!session || session->ServerVersion() <= 40100) return false;
  const MYSQL_FIELD* field = statement->FieldDescriptor(column);
  if (!field) return true;
  const auto* connect = dynamic_cast<const TDirMySqlConnect*>(statement->Connect());
  const TMyCharsetType charset = connect ? connect->Charset() : myctUnknown;
  auto text = [charset](const char* bytes, unsigned int length) {
    // A missing name gives an empty text, and the length comes from the descriptor, so no
    // terminating NUL is relied upon.
    return bytes ? CharsetFromServer(std::string_view(bytes, length), charset) : std::u16string();
  };
  // For "select x.id as n from t x" this gives x as the alias, id as the column and t as the
  // table; org_name and org_table ignore the aliases.
  table_alias = text(field->table, field->table_length);
  column_name = text(field->org_name, field->org_name_length);
  table = text(field->org_table, field->org_table_length);
  return true;
}

}  // namespace dv

namespace dv {

// Types other than the three date types pass unchecked. For those, a computed default such as
// CURRENT_TIMESTAMP is refused: it has 17 characters, and only texts of 10 or 19 get as far as the
// character check.
bool TZCustomMySqlDataset::IsDefaultUsable(const TSqlFieldDescription& description) {
  if (description.FieldType != ftDate && description.FieldType != ftDateTime &&
      description.FieldType != ftTimeStamp)
    return true;
  // Only a plain date (yyyy-mm-dd) or date and time (yyyy-mm-dd hh:nn:ss), the latter with
  // the fraction of a column that keeps one (.ffffff).
  std::u16string text = Utf8ToUtf16(description.Default), value;
  DeleteQuotes(text, value);
  auto digit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
  std::size_t length = value.size();
  // "2024-01-31 12:00:00.123456" has 26 characters; with a dot at index 19 and digits after it,
  // only the first 19 are checked further. A dot with no digit behind it leaves the length at 20,
  // which is refused.
  if (length > 20 && length <= 26 && value[19] == u'.' &&
      std::all_of(value.begin() + 20, value.end(), digit))
    length = 19;
  if (length != 10 && length != 19) return false;
  for (std::size_t i = 0; i < length; ++i) {
    // Positions count from 1. In "2024-01-31" they put the delimiters at 5 and 8; the longer form
    // adds 11, 14 and 17. Only the shape is checked, so month 13 or an all-zero date would pass.
    const std::size_t position = i + 1;
    const bool delimiter =
        position == 5 || position == 8 || position == 11 || position == 14 || position == 17;
    if (delimiter ? !IsTokenDelimiter(value[i]) : !digit(value[i])) return false;
  }
  return true;
}

}  // namespace dv
