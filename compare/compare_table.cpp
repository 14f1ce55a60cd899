#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

#include "compare/compare_threads.h"
#include "compare/data_compare.h"
#include "compare/table_pair.h"
#include "dataaccess/direct_access.h"
#include "dataaccess/mysql_dataset.h"
#include "dataaccess/mysql_literals.h"
#include "platform/text_conv.h"

namespace dv {

// ---- TCompareTable ----------------------------------------------------------------------------

TCompareTable::TCompareTable(TDataCompare& engine)
    : engine_(&engine),
      fields_(std::make_unique<TCompareFields>(this, engine.GetFieldItemClass())),
      results_(std::make_unique<TCompareResultList>(this)),
      execute_info_(std::make_unique<TdvExecuteInfo>()) {}

TCompareTable::~TCompareTable() {
  FreeDataSets();
}

const TClassInfo& TCompareTable::StaticClassInfo() {
  static const TClassInfo info =
      TClassInfoBuilder<TCompareTable>("TCompareTable", &TCompareItem::StaticClassInfo())
          .Boolean("Synchronize", &TCompareTable::Synchronize)
          .Build();
  return info;
}

void TCompareTable::FreeDataSets() {
  for (auto* data_set : {&source_data_set_, &target_data_set_}) {
    if (*data_set && (*data_set)->Active()) (*data_set)->Close();
    data_set->reset();
  }
}

void TCompareTable::CloseDataSets() {
  for (TDataSet* data_set : {SourceDataSet(), TargetDataSet()}) {
    if (data_set && data_set->Active()) data_set->Close();
  }
}

void TCompareTable::CreateDataSets() {
  throw EDataCompare("TCompareTable.CreateDataSets: Abstract error");
}

void TCompareTable::AfterCompare() {}

std::vector<int> TCompareTable::ComparedPairs() const {
  std::vector<int> pairs;
  const bool blobs = DataCompare().CompareBlobs;
  for (int i = 0; i < Fields().Count(); ++i) {
    if (blobs || !Fields().GetItem(i)->IsBlob()) pairs.push_back(i);
  }
  return pairs;
}

void TCompareTable::PrepareColumns() {
  columns_.clear();
  for (const int index : ComparedPairs()) {
    const TCompareField* field = Fields().GetItem(index);
    TColumnInfo info;
    info.Field = field;
    info.IsKey = field->IsKey();
    info.Numeric = field->TypeGroup() == kTypeGroupNumeric;
    info.SourceText = IsTextColumn(*field, true);
    info.TargetText = IsTextColumn(*field, false);
    info.SourceTrim = NeedsTrimRight(*field, true);
    info.TargetTrim = NeedsTrimRight(*field, false);
    info.ReadOnly = IsReadOnlyColumn(*field, true) || IsReadOnlyColumn(*field, false);
    columns_.push_back(info);
  }
}

TRawValue TCompareTable::SideTextToUtf8(bool, TRawValue value, std::string&) const {
  return value;
}

namespace {

// Whether a number text is already in its canonical form (the common case needs no copy).
bool IsCanonicalNumber(std::string_view text) {
  if (text.empty()) return true;
  std::size_t i = text[0] == '-' ? 1 : 0;
  if (text[0] == '+') return false;
  if (i < text.size() && text[i] == '0' && i + 1 < text.size() && text[i + 1] != '.') return false;
  const std::size_t dot = text.find('.');
  if (dot != std::string_view::npos) {
    if (dot == i || text.back() == '0' || text.back() == '.') return false;
  }
  if (i == 1 && text.find_first_not_of("0.", 1) == std::string_view::npos) return false;  // -0
  return true;
}

}  // namespace

TRawValue TCompareTable::ComparableValue(TRawValue value, int column, bool is_source,
                                         std::string& buffer) {
  if (value.IsNull()) return value;
  const TColumnInfo& info = columns_[static_cast<std::size_t>(column)];
  if (info.Numeric) {
    if (IsCanonicalNumber(value.View())) return value;
    buffer = CanonicalNumberText(value.View());
    return TRawValue::Of(buffer);
  }
  const bool text = is_source ? info.SourceText : info.TargetText;
  const bool trim = is_source ? info.SourceTrim : info.TargetTrim;
  if (text) value = SideTextToUtf8(is_source, value, buffer);
  std::string_view view = value.View();
  if (trim) view = TrimRightControls(view);
  if (text && DataCompare().IgnoreCase) {
    std::string upper = Utf8Upper(view);
    buffer.swap(upper);
    return TRawValue::Of(buffer);
  }
  return TRawValue::Of(view);
}

void TCompareTable::CalcRowHash(bool is_source, THashRecord& record) {
  THashScratch& scratch = is_source ? source_scratch_ : target_scratch_;
  scratch.Key.Clear();
  scratch.Data.Clear();
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    const int column = static_cast<int>(c);
    const TRawValue value =
        ComparableValue(SideValue(is_source, column), column, is_source, scratch.Buffer);
    (columns_[c].IsKey ? scratch.Key : scratch.Data).Add(value);
  }
  record.KeyHash = scratch.Key.Hash();
  record.DataHash = scratch.Data.Hash();
}

std::uint64_t TCompareTable::CurrentKeyHash(bool is_source) {
  if (columns_.empty()) PrepareColumns();
  THashScratch& scratch = is_source ? source_scratch_ : target_scratch_;
  scratch.Key.Clear();
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    if (!columns_[c].IsKey) continue;
    const int column = static_cast<int>(c);
    scratch.Key.Add(
        ComparableValue(SideValue(is_source, column), column, is_source, scratch.Buffer));
  }
  return scratch.Key.Hash().Low;
}

namespace {

// Progress is reported about a thousand times over a whole run, and at its end.
std::int64_t ReportStep(std::int64_t total) {
  return total > 1000 ? total / 1000 : 1;
}

}  // namespace

void TCompareTable::BuildHashStreams(std::string& error_text) {
  error_text.clear();
  source_hashes_ = std::make_unique<THashStream>();
  target_hashes_ = std::make_unique<THashStream>();
  hashed_rows_ = 0;
  const std::int64_t total = SourceRecordCount + TargetRecordCount;
  const std::int64_t step = ReportStep(total);
  TDataCompare& engine = DataCompare();

  // One side's rows into its stream; counts every row in hashed and ends at a stop.
  std::atomic<std::int64_t> hashed{0};
  const auto hash_side = [this, &hashed](bool is_source) {
    THashStream& stream = is_source ? *source_hashes_ : *target_hashes_;
    std::int64_t counter = 0;
    THashRecord record;
    while (!SideAtEnd(is_source) && !Stopped()) {
      CalcRowHash(is_source, record);
      stream.Append(record);
      NextRow(is_source, counter);
      hashed.fetch_add(1, std::memory_order_relaxed);
    }
  };

  // The target side in a thread of its own, so that both streamed reads go on at once.
  std::string target_error;
  std::atomic<bool> target_done{false};
  std::thread target_thread([&] {
    try {
      hash_side(false);
    } catch (const std::exception& error) {
      target_error = error.what();
      if (target_error.empty()) target_error = "Reading the target rows failed";
      Stop();  // the source side ends at its next row
    }
    target_done.store(true);
  });
  std::int64_t reported = 0;
  try {
    THashStream& stream = *source_hashes_;
    std::int64_t counter = 0;
    THashRecord record;
    while (!SideAtEnd(true)) {
      if (Stopped()) break;
      CalcRowHash(true, record);
      stream.Append(record);
      NextRow(true, counter);
      const std::int64_t now = hashed.fetch_add(1, std::memory_order_relaxed) + 1;
      if (engine.OnHashing && now - reported >= step) {
        reported = now;
        engine.OnHashing(&engine, now, total, this);
      }
    }
    // The source is done: report the target's progress until it is done too.
    while (!target_done.load() && !Stopped()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      const std::int64_t now = hashed.load(std::memory_order_relaxed);
      if (engine.OnHashing && now - reported >= step) {
        reported = now;
        engine.OnHashing(&engine, now, total, this);
      }
    }
  } catch (const std::exception& error) {
    error_text = error.what();
    if (error_text.empty()) error_text = "Reading the source rows failed";
    Stop();  // the target thread ends at its next row
  }
  target_thread.join();
  if (error_text.empty()) error_text = target_error;
  hashed_rows_ = hashed.load();
  if (error_text.empty() && !Stopped() && engine.OnHashing && reported != hashed_rows_)
    engine.OnHashing(&engine, hashed_rows_, total, this);
}

void TCompareTable::NextRow(bool, std::int64_t& counter) {
  ++counter;
}

void TCompareTable::CountRows() {
  TdvCountThread counter(SourceDataSet(), TargetDataSet());
  counter.Resume();
  counter.WaitFor();
  if (!counter.ErrorText.empty()) {
    SourceRecordCount = 0;
    TargetRecordCount = 0;
    throw EDataCompare(counter.ErrorText);
  }
  SourceRecordCount = counter.SourceCount;
  TargetRecordCount = counter.TargetCount;
}

bool TCompareTable::SeekRow(bool, std::int64_t) {
  return false;
}

bool TCompareTable::UseHashCompare() const {
  int keys = 0;
  const TCompareField* key = nullptr;
  for (int i = 0; i < Fields().Count(); ++i) {
    if (Fields().GetItem(i)->IsKey()) {
      ++keys;
      key = Fields().GetItem(i);
    }
  }
  return !(keys == 1 && key->TypeGroup() == kTypeGroupNumeric);
}

void TCompareTable::ProgressCheck(std::int64_t position, bool force) {
  if (force || position - reported_position_ >= report_step_) {
    reported_position_ = position;
    TDataCompare& engine = DataCompare();
    if (engine.OnComparing)
      engine.OnComparing(&engine, position, SourceRecordCount + TargetRecordCount, this);
  }
  if (Stopped()) Abort();
}

namespace {

// The target positions of a pair by key hash, for the hash method's search: sorted by (low half
// of the key hash, position), made on the first row that does not match in place.
class TKeyIndex {
 public:
  explicit TKeyIndex(const THashStream& target) : target_(target) {}

  // The first target position at or after from whose key hash equals key; -1 when none.
  std::int64_t FindFrom(const THash128& key, std::int64_t from) {
    if (entries_.empty() && target_.Size() > 0) Build();
    auto it = std::lower_bound(entries_.begin(), entries_.end(), std::make_pair(key.Low, from));
    for (; it != entries_.end() && it->first == key.Low; ++it) {
      if (target_.At(it->second).KeyHash == key) return it->second;
    }
    return -1;
  }

 private:
  void Build() {
    entries_.reserve(static_cast<std::size_t>(target_.Size()));
    for (std::int64_t i = 0; i < target_.Size(); ++i)
      entries_.emplace_back(target_.At(i).KeyHash.Low, i);
    std::sort(entries_.begin(), entries_.end());
  }

  const THashStream& target_;
  std::vector<std::pair<std::uint64_t, std::int64_t>> entries_;
};

TcmpType KindOf(const THashRecord& source, const THashRecord& target) {
  return source.DataHash == target.DataHash ? cmptIdentical : cmptDifferent;
}

}  // namespace

void TCompareTable::CompareHashes() {
  TDataCompare& engine = DataCompare();
  try {
    BeginComparison();
    if (engine.OnBeforeHashing) engine.OnBeforeHashing(&engine, this);
    std::string error_text;
    BuildHashStreams(error_text);
    if (!error_text.empty()) throw EDataCompare("Error create hash files\r\n" + error_text);
    if (Stopped()) Abort();
    if (engine.OnBeforeCompare) engine.OnBeforeCompare(&engine, this);

    // Both sides are in key order. A source row is matched with the target row at the target's
    // current position when the keys agree; otherwise with the next target row of that key
    // further on, the target rows skipped on the way being missing; without one it is
    // additional. Every target row is consumed once, so none is reported twice.
    const THashStream& source = *source_hashes_;
    const THashStream& target = *target_hashes_;
    const std::int64_t source_count = source.Size();
    const std::int64_t target_count = target.Size();
    TKeyIndex index(target);
    TCompareResultList& results = Results();
    std::int64_t t = 0;  // the first target row not yet consumed
    // A side's number in a result when it has no row there: its next row, or once exhausted
    // its last row (-1 when it has none).
    const auto target_no = [&](std::int64_t position) {
      return position < target_count ? position : target_count - 1;
    };
    for (std::int64_t s = 0; s < source_count; ++s) {
      ProgressCheck(s + t);
      const THashRecord& row = source.At(s);
      if (t < target_count && target.At(t).KeyHash == row.KeyHash) {
        results.Add(s, t, KindOf(row, target.At(t)), row.KeyHash.Low);
        ++t;
        continue;
      }
      const std::int64_t match = t < target_count ? index.FindFrom(row.KeyHash, t) : -1;
      if (match < 0) {
        results.Add(s, target_no(t), cmptAdditional, row.KeyHash.Low);
        continue;
      }
      for (; t < match; ++t) {
        results.Add(s, t, cmptMissing, target.At(t).KeyHash.Low);
        ProgressCheck(s + t);
      }
      results.Add(s, t, KindOf(row, target.At(t)), row.KeyHash.Low);
      ++t;
    }
    for (; t < target_count; ++t) {
      results.Add(source_count - 1, t, cmptMissing, target.At(t).KeyHash.Low);
      ProgressCheck(source_count + t);
    }
    ProgressCheck(source_count + target_count, true);
  } catch (...) {
    EndComparison();
    throw;
  }
  EndComparison();
}

void TCompareTable::BeginComparison() {
  Results().Clear();
  reported_position_ = -1;
  report_step_ = ReportStep(SourceRecordCount + TargetRecordCount);
  if (columns_.empty()) PrepareColumns();
}

void TCompareTable::EndComparison() {
  source_hashes_.reset();
  target_hashes_.reset();
  AfterCompare();
}

void TCompareTable::CompareMerge() {
  TDataCompare& engine = DataCompare();
  try {
    BeginComparison();
    int key_column = -1;
    for (std::size_t c = 0; c < columns_.size() && key_column < 0; ++c) {
      if (columns_[c].IsKey) key_column = static_cast<int>(c);
    }
    if (key_column < 0) throw EDataCompare("Comparing is not a possible");
    if (engine.OnBeforeCompare) engine.OnBeforeCompare(&engine, this);

    // Both sides in ascending numeric key order (NULL first): a classic merge. A side without
    // the row is numbered by its next row, once exhausted by its row count.
    TCompareResultList& results = Results();
    std::int64_t s = 0;
    std::int64_t t = 0;
    while (true) {
      ProgressCheck(s + t);
      const bool source_end = SideAtEnd(true);
      const bool target_end = SideAtEnd(false);
      if (source_end && target_end) break;
      int order = 0;
      if (source_end) {
        order = 1;
      } else if (target_end) {
        order = -1;
      } else {
        order = CompareNumericKeys(SideValue(true, key_column), SideValue(false, key_column));
      }
      if (order == 0) {
        results.Add(s, t, CompareRow(key_column), CurrentKeyHash(true));
        NextRow(true, s);
        NextRow(false, t);
      } else if (order < 0) {
        results.Add(s, t, cmptAdditional, CurrentKeyHash(true));
        NextRow(true, s);
      } else {
        results.Add(s, t, cmptMissing, CurrentKeyHash(false));
        NextRow(false, t);
      }
    }
    ProgressCheck(s + t, true);
  } catch (...) {
    EndComparison();
    throw;
  }
  EndComparison();
}

void TCompareTable::Assign(const TPersistent& source) {
  if (const auto* pair = dynamic_cast<const TCompareTable*>(&source)) {
    TCompareItem::Assign(source);
    Fields().Assign(pair->Fields());
    Synchronize = pair->Synchronize;
    return;
  }
  TCompareItem::Assign(source);
}

TcmpType TCompareTable::CompareRow(int key_column) {
  if (SideAtEnd(true) || SideAtEnd(false)) return cmptNone;
  if (CompareNumericKeys(SideValue(true, key_column), SideValue(false, key_column)) != 0)
    return cmptNone;
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    if (columns_[c].IsKey || columns_[c].ReadOnly) continue;
    const int column = static_cast<int>(c);
    if (!ValuesEqual(SideValue(true, column), SideValue(false, column), column))
      return cmptDifferent;
  }
  return cmptIdentical;
}

bool TCompareTable::ValuesEqual(TRawValue source_value, TRawValue target_value, int column) {
  const TRawValue a = ComparableValue(source_value, column, true, scratch_b_);
  const TRawValue b = ComparableValue(target_value, column, false, scratch_c_);
  if (a.IsNull() || b.IsNull()) return a.IsNull() && b.IsNull();
  return a.View() == b.View();
}

// ---- TMyCompareTable --------------------------------------------------------------------------

TMyCompareTable::TMyCompareTable(TDataCompare& engine)
    : TCompareTable(engine), repository_(std::make_unique<TMyRepository>(nullptr)) {}

TMyCompareTable::~TMyCompareTable() {
  // The readers and datasets may use the private connections: they go first.
  source_reader_.Close();
  target_reader_.Close();
  FreeDataSets();
  private_source_db_ = nullptr;
  private_target_db_ = nullptr;
  repository_.reset();
}

const TClassInfo& TMyCompareTable::StaticClassInfo() {
  static const TClassInfo info{"TMyCompareTable", &TCompareTable::StaticClassInfo(), {}};
  return info;
}

TMyDataCompare& TMyCompareTable::MyDataCompare() const {
  return static_cast<TMyDataCompare&>(DataCompare());
}

TMyTable* TMyCompareTable::SourceObject() const {
  TMyDatabase* db = MyDataCompare().SourceDB;
  if (!db || SourceIndex < 0 || SourceIndex >= db->MyTables().Count()) return nullptr;
  return db->MyTables().GetItem(SourceIndex);
}

TMyTable* TMyCompareTable::TargetObject() const {
  TMyDatabase* db = MyDataCompare().TargetDB;
  if (!db || TargetIndex < 0 || TargetIndex >= db->MyTables().Count()) return nullptr;
  return db->MyTables().GetItem(TargetIndex);
}

TZMySqlQuery* TMyCompareTable::MySourceDataSet() const {
  return static_cast<TZMySqlQuery*>(SourceDataSet());
}

TZMySqlQuery* TMyCompareTable::MyTargetDataSet() const {
  return static_cast<TZMySqlQuery*>(TargetDataSet());
}

void TMyCompareTable::CreateDataSets() {
  FreeDataSets();
  const std::string number = std::to_string(Index());
  for (const bool is_source : {true, false}) {
    auto query = std::make_unique<TZMySqlQuery>();
    query->SetName((is_source ? "SD" : "TD") + number);
    TZDatasetOptions options = query->Options();
    options.Exclude(doHourGlass);
    query->SetOptions(options);
    (is_source ? source_data_set_ : target_data_set_) = std::move(query);
  }
}

namespace {

void AttachDataSet(TDataSet* data_set, TMyDatabase* database) {
  auto* query = static_cast<TZMySqlQuery*>(data_set);
  if (!query) return;
  if (query->Active()) query->Close();
  query->SetDatabase(database ? &database->Connection() : nullptr);
  query->SetTransaction(database ? &database->Transaction() : nullptr);
}

// A registration of the pair's repository with the settings of one of the engine's databases,
// connected.
TMyDatabase* AddConnectedCopy(TMyRepository& repository, TMyDatabase& model) {
  TMyDatabase* copy = repository.Databases().Add();
  copy->Transaction().SetOptions(0);
  copy->AssignConnection(model);
  if (!copy->Connect() || !copy->GetConnected())
    throw EDatabaseError("Cannot connect to the database \"" + model.GetName() + "\"");
  TMyRowReader::PrepareSession(*copy);
  return copy;
}

}  // namespace

void TMyCompareTable::OpenDataSets() {
  FreePrivateDatabases();
  TMyDataCompare& engine = MyDataCompare();
  private_source_db_ = AddConnectedCopy(*repository_, *engine.SourceDB);
  private_target_db_ = AddConnectedCopy(*repository_, *engine.TargetDB);
  AttachDataSet(SourceDataSet(), private_source_db_);
  AttachDataSet(TargetDataSet(), private_target_db_);
  CountRows();
  PrepareColumns();
  for (const bool is_source : {true, false}) {
    TSideRows& rows = Rows(is_source);
    rows.Fetched.clear();
    rows.Asked.clear();
    rows.PinnedRecNo = -1;
    rows.Keys.reset();
    rows.Keys = std::make_unique<TKeySpool>(DataCompare().NewTempFileName("dv_keys_"));
    const auto* connect = dynamic_cast<const TDirMySqlConnect*>(
        (is_source ? private_source_db_ : private_target_db_)->Connection().ConnectObject());
    rows.Charset = connect ? connect->Charset() : myctUnknown;
  }
  OpenReader(true, *private_source_db_);
  OpenReader(false, *private_target_db_);
}

void TMyCompareTable::OpenReader(bool is_source, TMyDatabase& database) {
  (is_source ? source_reader_ : target_reader_).Open(database, BuildSelect(is_source, -1));
}

void TMyCompareTable::CountRows() {
  for (const bool is_source : {true, false}) {
    TZMySqlQuery* query = is_source ? MySourceDataSet() : MyTargetDataSet();
    query->SetSqlText(
        Utf8ToUtf16("select count(*) as Cnt from " + QuoteMySqlName(BareName(is_source))));
  }
  TCompareTable::CountRows();
}

void TMyCompareTable::AfterCompare() {
  source_reader_.Close();
  target_reader_.Close();
  TCompareTable::CloseDataSets();
  // The datasets stay detached: attaching them to the engine's own connections here would
  // change those connections' dataset lists from several workers at once. Rows are read again
  // through the re-read connections (SeekRow).
  FreePrivateDatabases();
}

void TMyCompareTable::BuildHashStreams(std::string& error_text) {
  TCompareTable::BuildHashStreams(error_text);
}

void TMyCompareTable::NextRow(bool is_source, std::int64_t& counter) {
  TMyRowReader& reader = is_source ? source_reader_ : target_reader_;
  if (TKeySpool* keys = Rows(is_source).Keys.get(); keys && !reader.AtEnd()) {
    TValueHasher& raw = (is_source ? source_scratch_ : target_scratch_).Raw;
    raw.Clear();
    for (std::size_t c = 0; c < columns_.size(); ++c) {
      if (columns_[c].IsKey) raw.Add(reader.Value(static_cast<int>(c)));
    }
    keys->Append(raw.Encoded());
  }
  ++counter;
  reader.Next();
}

bool TMyCompareTable::SeekRow(bool is_source, std::int64_t rec_no) {
  Rows(is_source).PinnedRecNo = -1;
  if (rec_no < 0) return false;
  TMyRowReader& reader = is_source ? source_reader_ : target_reader_;
  if (!reader.Active() || reader.RowNo() > rec_no) {
    if (columns_.empty() || !reader.Active()) PrepareColumns();
    OpenReader(is_source, RereadDatabase(is_source));
  }
  while (!reader.AtEnd() && reader.RowNo() < rec_no) reader.Next();
  return !reader.AtEnd() && reader.RowNo() == rec_no;
}

TMyDatabase& TMyCompareTable::RereadDatabase(bool is_source) {
  TMyDatabase*& database = is_source ? reread_source_db_ : reread_target_db_;
  if (!database) {
    TMyDataCompare& engine = MyDataCompare();
    database = AddConnectedCopy(*repository_, is_source ? *engine.SourceDB : *engine.TargetDB);
  }
  return *database;
}

namespace {

TMyField* SideField(const TCompareField& field, bool is_source) {
  return static_cast<const TMyCompareField&>(field).SideObject(is_source);
}

TMyFieldType SideType(const TCompareField& field, bool is_source) {
  return static_cast<const TMyCompareField&>(field).SideType(is_source);
}

}  // namespace

bool TMyCompareTable::NeedsTrimRight(const TCompareField& field, bool is_source) const {
  return SideType(field, is_source) == myftChar;
}

std::string TMyCompareTable::SelectList(bool is_source) const {
  std::string fields;
  for (const int index : ComparedPairs()) {
    const TCompareField* field = Fields().GetItem(index);
    const std::string name = QuoteMySqlName(field->BareName(is_source));
    if (!fields.empty()) fields += ", ";
    switch (SideType(*field, is_source)) {
      case myftFloat:  // the text protocol would round it to six digits
        fields += name + " + 0e0 AS " + name;
        break;
      case myftBit:  // the text protocol would send its bytes
        fields += name + " + 0 AS " + name;
        break;
      default:
        fields += name;
    }
  }
  return fields;
}

std::u16string TMyCompareTable::BuildSelect(bool is_source, std::int64_t offset) const {
  std::string order;
  for (const int index : ComparedPairs()) {
    const TCompareField* field = Fields().GetItem(index);
    if (field->IsKey())
      order += (order.empty() ? "ORDER BY " : ", ") + QuoteMySqlName(field->BareName(is_source));
  }
  std::string limit;
  if (offset != -1)
    limit =
        "LIMIT " + std::to_string(offset) + ", " + std::to_string(MyDataCompare().RecordsPerFetch);
  return Utf8ToUtf16("SELECT " + SelectList(is_source) + " FROM " +
                     QuoteMySqlName(BareName(is_source)) + " " + order + " " + limit);
}

// ---- Rows by key ------------------------------------------------------------------------------

bool TMyCompareTable::KeyFetchable(bool is_source) {
  const TSideRows& rows = Rows(is_source);
  if (!rows.Keys || columns_.empty()) return false;
  TMyTable* table = is_source ? SourceObject() : TargetObject();
  if (!table) return false;
  if (!table->IsRefreshed()) table->Refresh();
  std::vector<std::string> keys;
  for (const TColumnInfo& info : columns_) {
    if (info.IsKey) keys.push_back(info.Field->BareName(is_source));
  }
  if (keys.empty()) return false;
  const auto is_key = [&keys](const std::string& name) {
    return std::any_of(keys.begin(), keys.end(),
                       [&name](const std::string& key) { return SameText(key, name); });
  };
  TMyIndices& indices = table->Indices();
  for (int i = 0; i < indices.Count(); ++i) {
    TMyIndex& index = *indices.GetItem(i);
    if (!index.IsPrimary() && !index.Unique()) continue;
    TMyIndexParts& parts = index.Parts();
    bool covered = parts.Count() > 0;
    for (int p = 0; p < parts.Count() && covered; ++p) {
      const std::string& name = parts.Items(p)->FieldName();
      const TMyField* column = table->FieldByName(name);
      // A unique key admits several NULLs: only NOT NULL columns identify a row.
      covered = is_key(name) && column && (index.IsPrimary() || column->HasFlag(myffNotNull));
    }
    if (covered) return true;
  }
  return false;
}

void TMyCompareTable::FetchRows(bool is_source, const std::vector<std::int64_t>& rec_nos) {
  TSideRows& rows = Rows(is_source);
  rows.Fetched.clear();
  rows.Asked.clear();
  rows.PinnedRecNo = -1;
  if (rec_nos.empty() || !rows.Keys) return;
  TMyRowReader& streamed = is_source ? source_reader_ : target_reader_;
  streamed.Close();  // the fetch runs on the same connection

  std::vector<int> key_columns;
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    if (columns_[c].IsKey) key_columns.push_back(static_cast<int>(c));
  }
  const std::string select = "SELECT " + SelectList(is_source) + " FROM " +
                             QuoteMySqlName(BareName(is_source)) + " WHERE ";
  constexpr std::size_t kRowsPerStatement = 500;
  std::vector<TRawValue> values;
  TValueHasher raw;
  TMyRowReader reader;
  for (std::size_t first = 0; first < rec_nos.size(); first += kRowsPerStatement) {
    const std::size_t end = std::min(rec_nos.size(), first + kRowsPerStatement);
    std::unordered_map<std::string, std::vector<std::int64_t>> wanted;
    std::string condition;
    for (std::size_t k = first; k < end; ++k) {
      const std::int64_t rec_no = rec_nos[k];
      rows.Asked.insert(rec_no);
      if (rec_no < 0 || rec_no >= rows.Keys->Count()) continue;
      std::string key = rows.Keys->Read(rec_no);
      if (!DecodeValues(key, values) || values.size() != key_columns.size()) continue;
      std::string row_condition;
      for (std::size_t v = 0; v < values.size(); ++v) {
        const int column = key_columns[v];
        const std::string name =
            QuoteMySqlName(columns_[static_cast<std::size_t>(column)].Field->BareName(is_source));
        if (!row_condition.empty()) row_condition += " AND ";
        row_condition += values[v].IsNull()
                             ? name + " IS NULL"
                             : name + "=" + ValueLiteral(is_source, column, values[v]);
      }
      if (!condition.empty()) condition += " OR ";
      condition += "(" + row_condition + ")";
      wanted[std::move(key)].push_back(rec_no);
    }
    if (condition.empty()) continue;
    reader.Open(RereadDatabase(is_source), Utf8ToUtf16(select + condition));
    for (; !reader.AtEnd(); reader.Next()) {
      raw.Clear();
      for (const int column : key_columns) raw.Add(reader.Value(column));
      const auto found = wanted.find(std::string(raw.Encoded()));
      if (found == wanted.end()) continue;
      TFetchedRow row;
      for (int c = 0; c < reader.ColumnCount(); ++c) {
        const TRawValue value = reader.Value(c);
        row.Sizes.push_back(value.IsNull() ? -1 : static_cast<std::int64_t>(value.Size));
        row.Bytes.append(value.View());
      }
      for (const std::int64_t rec_no : found->second) rows.Fetched[rec_no] = row;
    }
    reader.Close();
  }
}

bool TMyCompareTable::UseRow(bool is_source, std::int64_t rec_no) {
  TSideRows& rows = Rows(is_source);
  if (!rows.Asked.contains(rec_no)) return SeekRow(is_source, rec_no);
  rows.PinnedRecNo = -1;
  const auto found = rows.Fetched.find(rec_no);
  if (found == rows.Fetched.end()) return false;
  const TFetchedRow& row = found->second;
  rows.Pinned.clear();
  std::size_t offset = 0;
  for (const std::int64_t size : row.Sizes) {
    if (size < 0) {
      rows.Pinned.push_back(TRawValue::Null());
    } else {
      rows.Pinned.push_back(TRawValue::Of(std::string_view(row.Bytes).substr(offset, size)));
      offset += static_cast<std::size_t>(size);
    }
  }
  rows.PinnedRecNo = rec_no;
  return true;
}

void TMyCompareTable::FreePrivateDatabases() {
  for (TMyDatabase** database : {&private_source_db_, &private_target_db_}) {
    if (!*database) continue;
    for (TDataSet* data_set : {SourceDataSet(), TargetDataSet()}) {
      auto* query = static_cast<TZMySqlQuery*>(data_set);
      if (query && query->Transaction() == &(*database)->Transaction())
        AttachDataSet(query, nullptr);
    }
    (*database)->Disconnect();
    repository_->Databases().Delete((*database)->Index());
    *database = nullptr;
  }
}

bool TMyCompareTable::SideAtEnd(bool is_source) const {
  return (is_source ? source_reader_ : target_reader_).AtEnd();
}

TRawValue TMyCompareTable::SideValue(bool is_source, int column) const {
  const TSideRows& rows = Rows(is_source);
  if (rows.PinnedRecNo >= 0) {
    return column >= 0 && static_cast<std::size_t>(column) < rows.Pinned.size()
               ? rows.Pinned[static_cast<std::size_t>(column)]
               : TRawValue::Null();
  }
  return (is_source ? source_reader_ : target_reader_).Value(column);
}

std::int64_t TMyCompareTable::CurrentRowNo(bool is_source) const {
  if (Rows(is_source).PinnedRecNo >= 0) return Rows(is_source).PinnedRecNo;
  const TMyRowReader& reader = is_source ? source_reader_ : target_reader_;
  return reader.Active() && !reader.AtEnd() ? reader.RowNo() : -1;
}

bool TMyCompareTable::IsTextColumn(const TCompareField& field, bool is_source) const {
  switch (SideType(field, is_source)) {
    case myftChar:
    case myftVarChar:
    case myftTinyText:
    case myftText:
    case myftMediumText:
    case myftLongText:
    case myftEnum:
    case myftSet:
      return true;
    default:
      return false;
  }
}

bool TMyCompareTable::IsReadOnlyColumn(const TCompareField& field, bool is_source) const {
  const TMyField* column = SideField(field, is_source);
  return column && column->IsGenerated();
}

TRawValue TMyCompareTable::SideTextToUtf8(bool is_source, TRawValue value,
                                          std::string& buffer) const {
  const TMyRowReader& reader = is_source ? source_reader_ : target_reader_;
  const TMyCharsetType charset = reader.Active() ? reader.Charset() : Rows(is_source).Charset;
  if (value.IsNull() || charset == myctUnknown || charset == myctUtf8 || charset == myctUtf8mb4)
    return value;
  buffer = Utf16ToUtf8(CharsetFromServer(value.View(), charset));
  return TRawValue::Of(buffer);
}

void TMyCompareTable::CloseDataSets() {
  source_reader_.Close();
  target_reader_.Close();
  for (const bool is_source : {true, false}) {
    TSideRows& rows = Rows(is_source);
    rows.Fetched.clear();
    rows.Asked.clear();
    rows.PinnedRecNo = -1;
  }
  TCompareTable::CloseDataSets();
  for (TMyDatabase** database : {&reread_source_db_, &reread_target_db_}) {
    if (!*database) continue;
    (*database)->Disconnect();
    repository_->Databases().Delete((*database)->Index());
    *database = nullptr;
  }
}

}  // namespace dv
