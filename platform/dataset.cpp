#include "platform/dataset.h"

#include "platform/exceptions.h"
#include "platform/format.h"
#include "platform/text_conv.h"

namespace dv {
namespace {

[[noreturn]] void RaiseListIndex(int index) {
  throw EListError(Format("List index out of bounds (%d)", {index}));
}

}  // namespace

// ---- TFieldDefs -------------------------------------------------------------------------------

TFieldDef& TFieldDefs::Items(int index) const {
  if (index < 0 || index >= Count()) RaiseListIndex(index);
  return *items_[static_cast<std::size_t>(index)];
}

TFieldDef* TFieldDefs::Add(std::string name, TFieldType data_type, int size, bool required,
                           int field_no) {
  items_.push_back(
      std::make_unique<TFieldDef>(std::move(name), data_type, size, required, field_no));
  return items_.back().get();
}

int TFieldDefs::IndexOf(std::string_view name) const {
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (SameText(items_[i]->Name(), name)) return static_cast<int>(i);
  return -1;
}

TFieldDef* TFieldDefs::Find(std::string_view name) const {
  const int index = IndexOf(name);
  return index < 0 ? nullptr : items_[static_cast<std::size_t>(index)].get();
}

// ---- TDataSetField ----------------------------------------------------------------------------

TDataSetField::TDataSetField(TDataSet& dataset, const TFieldDef& def)
    : TField(def.Name(), def.DataType(), def.Size()),
      dataset_(dataset),
      field_no_(def.FieldNo()),
      precision_(def.Precision()) {
  SetRequired(def.Required());
  SetReadOnly(def.ReadOnly());
}

TVariant TDataSetField::Value() const {
  return dataset_.GetFieldValue(*this);
}

void TDataSetField::SetValue(const TVariant& value) {
  dataset_.SetFieldValue(*this, value);
}

// ---- TDataSet ---------------------------------------------------------------------------------

TDataSet::TDataSet(TComponent* owner) : TComponent(owner) {}

TDataSet::~TDataSet() = default;

const TClassInfo& TDataSet::StaticClassInfo() {
  static const TClassInfo info =
      TClassInfoBuilder<TDataSet>("TDataSet", &TComponent::StaticClassInfo())
          .WideString("Filter", &TDataSet::filter_)
          .Boolean("Filtered", &TDataSet::filtered_)
          .Build();
  return info;
}

void TDataSet::SetActive(bool value) {
  if (Loading()) {
    streamed_active_ = value;
    return;
  }
  if (value == Active()) return;
  if (value) {
    DoOpen();
  } else {
    DoClose();
  }
}

void TDataSet::DoOpen() {
  DoBeforeOpen();
  state_ = dsOpening;
  open_cancelled_ = false;
  try {
    InternalOpen();
    if (open_cancelled_) {
      state_ = dsInactive;
      ClearCurrentRecord();
      return;
    }
    state_ = dsBrowse;
    // The first record becomes current.
    InternalFirst();
    has_record_ = GetRecord(gmNext, false) == grOK;
    bof_ = true;
    eof_ = !has_record_;
  } catch (...) {
    // A failed open leaves the dataset closed.
    state_ = dsInactive;
    try {
      InternalClose();
    } catch (...) {
    }
    DestroyFields();
    ClearCurrentRecord();
    throw;
  }
  DoAfterOpen();
  if (has_record_) DoAfterScroll();
}

void TDataSet::DoClose() {
  DoBeforeClose();
  CloseCursorQuietly();
  DoAfterClose();
}

void TDataSet::CloseCursorQuietly() {
  if (state_ == dsInactive) return;
  state_ = dsInactive;
  ClearCurrentRecord();
  try {
    InternalClose();
  } catch (...) {
    DestroyFields();
    throw;
  }
  DestroyFields();
}

void TDataSet::Loaded() {
  TComponent::Loaded();
  if (streamed_active_) {
    streamed_active_ = false;
    SetActive(true);
  }
}

void TDataSet::CheckActive() const {
  if (!Active()) throw EDatabaseError("Cannot perform this operation on a closed dataset");
}

void TDataSet::ClearCurrentRecord() {
  has_record_ = false;
  bof_ = true;
  eof_ = true;
}

void TDataSet::First() {
  CheckActive();
  DoBeforeScroll();
  InternalFirst();
  has_record_ = GetRecord(gmNext, false) == grOK;
  bof_ = true;
  eof_ = !has_record_;
  DoAfterScroll();
}

void TDataSet::Last() {
  CheckActive();
  DoBeforeScroll();
  InternalLast();
  has_record_ = GetRecord(gmPrior, false) == grOK;
  eof_ = true;
  bof_ = !has_record_;
  DoAfterScroll();
}

void TDataSet::Next() {
  MoveBy(1);
}

void TDataSet::Prior() {
  MoveBy(-1);
}

std::int64_t TDataSet::MoveBy(std::int64_t distance) {
  CheckActive();
  if (distance == 0 || (distance > 0 && eof_) || (distance < 0 && bof_)) return 0;
  if (!has_record_) return 0;
  DoBeforeScroll();
  bof_ = false;
  eof_ = false;
  std::int64_t moved = 0;
  while (distance > 0) {
    if (GetRecord(gmNext, false) != grOK) {
      eof_ = true;
      break;
    }
    ++moved;
    --distance;
  }
  while (distance < 0) {
    if (GetRecord(gmPrior, false) != grOK) {
      bof_ = true;
      break;
    }
    --moved;
    ++distance;
  }
  DoAfterScroll();
  return moved;
}

std::int64_t TDataSet::RecordCount() {
  CheckActive();
  return GetRecordCount();
}

std::int64_t TDataSet::RecNo() {
  if (!Active()) return -1;
  return GetRecNo();
}

void TDataSet::SetRecNo(std::int64_t value) {
  CheckActive();
  DoBeforeScroll();
  InternalSetRecNo(value);
  Resync();
  DoAfterScroll();
}

void TDataSet::Refresh() {
  CheckActive();
  InternalRefresh();
  Resync();
}

void TDataSet::Resync() {
  if (!Active()) return;
  if (GetRecord(gmCurrent, false) == grOK) {
    has_record_ = true;
    bof_ = false;
    eof_ = false;
    return;
  }
  // The cursor's record is gone: the next one, else the one before, else none.
  if (GetRecord(gmNext, false) == grOK) {
    has_record_ = true;
    bof_ = false;
    eof_ = false;
  } else if (GetRecord(gmPrior, false) == grOK) {
    has_record_ = true;
    bof_ = false;
    eof_ = true;
  } else {
    ClearCurrentRecord();
  }
}

TDataSetField* TDataSet::Fields(int index) const {
  if (index < 0 || index >= FieldCount()) RaiseListIndex(index);
  return fields_[static_cast<std::size_t>(index)].get();
}

TDataSetField* TDataSet::FindField(std::string_view name) const {
  for (const auto& field : fields_)
    if (SameText(field->FieldName(), name)) return field.get();
  return nullptr;
}

TDataSetField* TDataSet::FindField(std::u16string_view name) const {
  return FindField(Utf16ToUtf8(name));
}

TDataSetField& TDataSet::FieldByName(std::string_view name) const {
  TDataSetField* field = FindField(name);
  if (field == nullptr) throw EDatabaseError(Format("Field '%s' not found", {name}));
  return *field;
}

TDataSetField& TDataSet::FieldByName(std::u16string_view name) const {
  return FieldByName(Utf16ToUtf8(name));
}

std::vector<TField*> TDataSet::FieldList() const {
  std::vector<TField*> list;
  list.reserve(fields_.size());
  for (const auto& field : fields_) list.push_back(field.get());
  return list;
}

std::unique_ptr<TDataSetField> TDataSet::CreateField(const TFieldDef& def) {
  return std::make_unique<TDataSetField>(*this, def);
}

void TDataSet::CreateFields() {
  DestroyFields();
  fields_.reserve(static_cast<std::size_t>(field_defs_.Count()));
  for (int i = 0; i < field_defs_.Count(); ++i) {
    std::unique_ptr<TDataSetField> field = CreateField(field_defs_.Items(i));
    field->index_ = i;
    fields_.push_back(std::move(field));
  }
}

void TDataSet::DestroyFields() {
  fields_.clear();
}

TBookmark TDataSet::GetBookmark() {
  if (!Active() || !has_record_) return {};
  return GetBookmarkData();
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  CheckActive();
  if (bookmark.empty()) return;
  DoBeforeScroll();
  InternalGotoBookmark(bookmark);
  Resync();
  DoAfterScroll();
}

bool TDataSet::BookmarkValid(const TBookmark& bookmark) {
  (void)bookmark;
  return false;
}

int TDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  (void)a, (void)b;
  return 0;
}

void TDataSet::SetFilter(const std::u16string& text) {
  SetFilterText(text);
}

void TDataSet::SetFiltered(bool value) {
  SetFilteredValue(value);
}

void TDataSet::DoBeforeOpen() {
  if (BeforeOpen) BeforeOpen(this);
}

void TDataSet::DoAfterOpen() {
  if (AfterOpen) AfterOpen(this);
}

void TDataSet::DoBeforeClose() {
  if (BeforeClose) BeforeClose(this);
}

void TDataSet::DoAfterClose() {
  if (AfterClose) AfterClose(this);
}

void TDataSet::DoBeforeScroll() {
  if (BeforeScroll) BeforeScroll(this);
}

void TDataSet::DoAfterScroll() {
  if (AfterScroll) AfterScroll(this);
}

}  // namespace dv
