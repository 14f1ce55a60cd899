/*
 * Runs the life cycle of a dataset: opening, moving, editing, posting and closing. The Internal
 * methods and GetRecord do the storage work, while the methods here keep state_, has_record_, bof_
 * and eof_ in step with it, call the user's event handlers and tell the data sources through
 * DataEvent. Fields are built from the definitions by CreateFields and read and write through
 * their dataset; calculated values sit in calc_values_ and are filled by OnCalcFields. An edit
 * starts with Edit, Insert or Append and ends in Post or Cancel, and CheckBrowseMode picks between
 * those two when something else needs the record settled.
 */
#include "platform/dataset.h"

#include <algorithm>

#include "platform/data_source.h"
#include "platform/exceptions.h"
#include "platform/format.h"
#include "platform/text_conv.h"

namespace dv {
namespace {

[[noreturn]] void RaiseListIndex(int index) {
  throw EListError(Format("List index out of bounds (%d)", {index}));
}

}  // namespace

const TEnumInfo& FilterOptionInfo() {
  static const TEnumInfo info{"TFilterOption", {"foCaseInsensitive", "foNoPartialCompare"}, 0};
  return info;
}

// ---- Field definitions and constraints ----------------------------------------------------------

const TEnumInfo& FieldAttributeInfo() {
  static const TEnumInfo info{
      "TFieldAttribute",
      {"faHiddenCol", "faReadonly", "faRequired", "faLink", "faUnNamed", "faFixed"},
      0};
  return info;
}

const TClassInfo& TFieldDef::StaticClassInfo() {
  // The shifts are the positions of faReadonly and faRequired in FieldAttributeInfo, so a
  // definition with both set reads as 2 + 4 = 6.
  constexpr std::int64_t kReadonly = 1 << 1, kRequired = 1 << 2;
  static const TClassInfo info =
      TClassInfoBuilder<TFieldDef>("TFieldDef", &TPersistent::StaticClassInfo())
          .String("Name", &TFieldDef::name_)
          .OrdinalAccessor(
              "Attributes", TTypeKind::tkSet, "TFieldAttributes", &FieldAttributeInfo(),
              [](TFieldDef& d) -> std::int64_t {
                return (d.read_only_ ? kReadonly : 0) | (d.required_ ? kRequired : 0);
              },
              [](TFieldDef& d, std::int64_t mask) {
                // Two of the six attributes are stored; other bits in the mask are dropped and
                // read back as 0.
                d.read_only_ = (mask & kReadonly) != 0;
                d.required_ = (mask & kRequired) != 0;
              })
          .OrdinalAccessor(
              "DataType", TTypeKind::tkEnumeration, "TFieldType", &FieldTypeInfo(),
              [](TFieldDef& d) -> std::int64_t { return d.data_type_; },
              [](TFieldDef& d, std::int64_t v) {
                // An ordinal outside the enumeration is ignored and the old type stays.
                if (FieldTypeInfo().InRange(v)) d.data_type_ = static_cast<TFieldType>(v);
              })
          .Integer("Precision", &TFieldDef::precision_)
          .Integer("Size", &TFieldDef::size_)
          .Build();
  return info;
}

void TFieldDef::Assign(const TPersistent& source) {
  if (const auto* other = dynamic_cast<const TFieldDef*>(&source)) {
    name_ = other->name_;
    data_type_ = other->data_type_;
    size_ = other->size_;
    required_ = other->required_;
    field_no_ = other->field_no_;
    read_only_ = other->read_only_;
    precision_ = other->precision_;
    return;
  }
  TCollectionItem::Assign(source);
}

const TClassInfo& TFieldDefs::StaticClassInfo() {
  static const TClassInfo info{"TFieldDefs", &TPersistent::StaticClassInfo(), {}};
  return info;
}

TFieldDef* TFieldDefs::Add(std::string name, TFieldType data_type, int size, bool required,
                           int field_no) {
  // The name is not checked against existing definitions; with duplicates, IndexOf and Find return
  // the first.
  TFieldDef* def = TOwnedCollection<TFieldDef>::Add();
  def->name_ = std::move(name);
  def->data_type_ = data_type;
  def->size_ = size;
  def->required_ = required;
  def->field_no_ = field_no;
  return def;
}

int TFieldDefs::IndexOf(std::string_view name) const {
  for (int i = 0; i < Count(); ++i)
    if (SameText(Items(i).Name(), name)) return i;
  return -1;
}

TFieldDef* TFieldDefs::Find(std::string_view name) const {
  const int index = IndexOf(name);
  // The result points into the collection, which keeps ownership.
  return index < 0 ? nullptr : &Items(index);
}

const TClassInfo& TCheckConstraint::StaticClassInfo() {
  static const TClassInfo info =
      TClassInfoBuilder<TCheckConstraint>("TCheckConstraint", &TPersistent::StaticClassInfo())
          .WideString("CustomConstraint", &TCheckConstraint::CustomConstraint)
          .WideString("ErrorMessage", &TCheckConstraint::ErrorMessage)
          .Boolean("FromDictionary", &TCheckConstraint::FromDictionary)
          .WideString("ImportedConstraint", &TCheckConstraint::ImportedConstraint)
          .Build();
  return info;
}

void TCheckConstraint::Assign(const TPersistent& source) {
  if (const auto* other = dynamic_cast<const TCheckConstraint*>(&source)) {
    ImportedConstraint = other->ImportedConstraint;
    CustomConstraint = other->CustomConstraint;
    ErrorMessage = other->ErrorMessage;
    FromDictionary = other->FromDictionary;
    return;
  }
  TCollectionItem::Assign(source);
}

const TClassInfo& TCheckConstraints::StaticClassInfo() {
  static const TClassInfo info{"TCheckConstraints", &TPersistent::StaticClassInfo(), {}};
  return info;
}

TCheckConstraint* TCheckConstraints::AddConstraint(std::u16string imported, std::u16string custom,
                                                   std::u16string error_message) {
  TCheckConstraint* constraint = Add();
  constraint->ImportedConstraint = std::move(imported);
  constraint->CustomConstraint = std::move(custom);
  constraint->ErrorMessage = std::move(error_message);
  return constraint;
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
  // Calculated fields never reach GetFieldValue. When the dataset is closed the answer is Null
  // without indexing calc_values_, which DestroyFields empties.
  if (kind_ == fkCalculated) {
    if (!dataset_.Active()) return TVariant::Null();
    return dataset_.calc_values_[static_cast<std::size_t>(calc_index_)];
  }
  return dataset_.GetFieldValue(*this);
}

void TDataSetField::SetValue(const TVariant& value) {
  const TDataSetState state = dataset_.State();
  const bool editing = state == dsEdit || state == dsInsert;
  // The read-only flag is enforced only in dsEdit and dsInsert, so code that fills fields in other
  // states is not stopped by it.
  if (editing && ReadOnly())
    throw EDatabaseError(Format("Field '%s' cannot be modified", {FieldName()}));
  if (kind_ == fkCalculated) {
    // dsCalcFields is accepted as well, because that is the state in which OnCalcFields assigns
    // its results. Such writes skip validation and send no event.
    if (!editing && state != dsCalcFields)
      throw EDatabaseError("Dataset not in edit or insert mode");
    // Validation comes before the store, so a handler that throws leaves the old value in place.
    if (editing && OnValidate) OnValidate(*this);
    dataset_.calc_values_[static_cast<std::size_t>(calc_index_)] = value;
    // modified_ is left alone here: an edit that touched only calculated fields is still
    // cancelled, not posted, by CheckBrowseMode.
    if (editing) dataset_.DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(this));
    return;
  }
  if (editing && OnValidate) OnValidate(*this);
  dataset_.SetFieldValue(*this, value);
  if (editing) {
    // Calculated fields are refreshed before the event goes out, so links that react to it read
    // values matching the new field value.
    dataset_.modified_ = true;
    dataset_.UpdateCalcFields();
    dataset_.DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(this));
  }
}

// ---- TDataSet ---------------------------------------------------------------------------------

TDataSet::TDataSet(TComponent* owner) : TComponent(owner) {}

TDataSet::~TDataSet() {
  // The list is emptied before the sources are told, so an event raised by a link's handler
  // meanwhile finds no source to visit.
  const std::vector<TDataSource*> sources = std::move(data_sources_);
  data_sources_.clear();
  for (TDataSource* source : sources) source->DataSetGone();
}

const TClassInfo& TDataSet::StaticClassInfo() {
  static const TClassInfo info =
      TClassInfoBuilder<TDataSet>("TDataSet", &TComponent::StaticClassInfo())
          .Boolean("AutoCalcFields", &TDataSet::auto_calc_fields_)
          .WideString("Filter", &TDataSet::filter_)
          .Boolean("Filtered", &TDataSet::filtered_)
          .Set("FilterOptions", &TDataSet::filter_options_, FilterOptionInfo())
          .Build();
  return info;
}

void TDataSet::SetActive(bool value) {
  // While the component is being loaded the wish to open is only noted; Loaded carries it out once
  // the other properties are in place.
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
  // Runs before any state changes, so a handler that throws prevents the open and needs no
  // cleanup.
  DoBeforeOpen();
  state_ = dsOpening;
  open_cancelled_ = false;
  try {
    InternalOpen();
    // A cancelled open ends without an exception, without an event to the links and without
    // AfterOpen.
    if (open_cancelled_) {
      state_ = dsInactive;
      ClearCurrentRecord();
      return;
    }
    state_ = dsBrowse;
    // The first record becomes current.
    InternalFirst();
    // InternalFirst followed by gmNext fetches the first record. With no records bof_ and eof_ are
    // both true; otherwise only bof_ is.
    has_record_ = GetRecord(gmNext, false) == grOK;
    bof_ = true;
    eof_ = !has_record_;
    GetCalcFields();
  } catch (...) {
    // A failed open leaves the dataset closed.
    state_ = dsInactive;
    // An error from the cleanup is swallowed so that the rethrow below reports the one that made
    // the open fail.
    try {
      InternalClose();
    } catch (...) {
    }
    DestroyFields();
    ClearCurrentRecord();
    throw;
  }
  // Sent after the try block: an exception from a link or from AfterOpen does not undo a finished
  // open.
  DataEvent(deUpdateState);
  DoAfterOpen();
  if (has_record_) DoAfterScroll();
}

void TDataSet::DoClose() {
  // Closing drops an unposted edit instead of posting it. This happens before BeforeClose, so a
  // handler that stops the close by throwing cannot bring the edit back.
  if (state_ == dsEdit || state_ == dsInsert) Cancel();
  DoBeforeClose();
  CloseCursorQuietly();
  DataEvent(deUpdateState);
  DoAfterClose();
}

void TDataSet::CloseCursorQuietly() {
  if (state_ == dsInactive) return;
  // The state changes before InternalClose, so the dataset counts as closed even if that call
  // throws, and a second call returns at once. The fields are destroyed on both paths.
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
    // Cleared first, so a failed open is not tried again by a later Loaded.
    streamed_active_ = false;
    SetActive(true);
  }
}

void TDataSet::CheckActive() const {
  if (!Active()) throw EDatabaseError("Cannot perform this operation on a closed dataset");
}

void TDataSet::ClearCurrentRecord() {
  // Having no record is shown as bof_ and eof_ both true, which makes loops in either direction
  // end at once.
  has_record_ = false;
  bof_ = true;
  eof_ = true;
  ClearCalcFields();
}

void TDataSet::ClearFieldMarks() {
  for (auto& field : fields_) field->modified_ = false;
}

void TDataSet::ClearCalcFields() {
  for (TVariant& value : calc_values_) value = TVariant::Null();
}

void TDataSet::GetCalcFields() {
  // The calculating_ flag keeps a handler that triggers a recalculation from entering itself
  // again.
  if (calc_values_.empty() || calculating_) return;
  // Old results are wiped first, so without a record or a handler the fields read Null instead of
  // showing the previous record's values.
  ClearCalcFields();
  // A new record in an empty dataset has has_record_ false but still has field values to calculate
  // from, hence the exception for the edit states.
  if (!has_record_ && state_ != dsEdit && state_ != dsInsert) return;
  if (!OnCalcFields) return;
  const TDataSetState saved = state_;
  calculating_ = true;
  calc_source_state_ = saved;
  // TDataSetField::SetValue accepts calculated values in this state even outside an edit. The real
  // state is kept in calc_source_state_ and restored on both the normal and the failing path.
  state_ = dsCalcFields;
  try {
    OnCalcFields(this);
  } catch (...) {
    state_ = saved;
    calculating_ = false;
    throw;
  }
  state_ = saved;
  calculating_ = false;
}

void TDataSet::UpdateCalcFields() {
  // AutoCalcFields governs only the recalculation after a field change; moves and resyncs call
  // GetCalcFields directly.
  if (auto_calc_fields_) GetCalcFields();
}

void TDataSet::First() {
  CheckActive();
  DoBeforeScroll();
  InternalFirst();
  has_record_ = GetRecord(gmNext, false) == grOK;
  bof_ = true;
  eof_ = !has_record_;
  GetCalcFields();
  DoAfterScroll();
}

void TDataSet::Last() {
  CheckActive();
  DoBeforeScroll();
  InternalLast();
  // The mirror of First: after InternalLast, gmPrior fetches the last record, and eof_ is set
  // although that record is current.
  has_record_ = GetRecord(gmPrior, false) == grOK;
  eof_ = true;
  bof_ = !has_record_;
  GetCalcFields();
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
  // Already at the end in the requested direction: 0 is returned and no scroll events are sent.
  if (distance == 0 || (distance > 0 && eof_) || (distance < 0 && bof_)) return 0;
  if (!has_record_) return 0;
  DoBeforeScroll();
  // The flags are set again only when a fetch fails. From row 3 of 5, MoveBy(2) returns 2 with
  // eof_ still false, while MoveBy(4) fetches rows 4 and 5, fails on the third fetch and returns 2
  // with eof_ true.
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
    // Backward moves are counted as negative, so two rows back returns -2.
    --moved;
    ++distance;
  }
  // Without movement the calculated values still fit the record, but AfterScroll runs all the same
  // to pair with BeforeScroll.
  if (moved != 0) GetCalcFields();
  DoAfterScroll();
  return moved;
}

std::int64_t TDataSet::RecordCount() {
  CheckActive();
  return GetRecordCount();
}

std::int64_t TDataSet::RecNo() {
  // A closed dataset answers -1 here, whereas RecordCount throws.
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
  // Settles a pending edit first, since the reread would otherwise replace the record under it. If
  // the post fails, the refresh does not take place.
  CheckBrowseMode();
  InternalRefresh();
  ResyncAndNotify();
}

void TDataSet::ResyncAndNotify() {
  Resync();
  DataEvent(deDataSetChange);
}

void TDataSet::Resync() {
  if (!Active()) return;
  // A record found in place clears both flags, so after SetRecNo or GotoBookmark bof_ is false
  // even on the first row.
  if (GetRecord(gmCurrent, false) == grOK) {
    has_record_ = true;
    bof_ = false;
    eof_ = false;
  } else if (GetRecord(gmNext, false) == grOK) {
    // The cursor's record is gone: the next one, else the one before, else none.
    has_record_ = true;
    bof_ = false;
    eof_ = false;
  } else if (GetRecord(gmPrior, false) == grOK) {
    // Reached when nothing follows the cursor, so eof_ is set: deleting the last of three rows
    // makes the second one current, at the end.
    has_record_ = true;
    bof_ = false;
    eof_ = true;
  } else {
    ClearCurrentRecord();
    // ClearCurrentRecord has already set the calculated values to Null, so there is nothing to
    // compute.
    return;
  }
  GetCalcFields();
}

TDataSetField* TDataSet::Fields(int index) const {
  if (index < 0 || index >= FieldCount()) RaiseListIndex(index);
  // The field belongs to fields_, and the pointer dies at the next DestroyFields, so it must not
  // be kept across a close.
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
  // Pointers and references to the former fields become invalid here.
  DestroyFields();
  fields_.reserve(static_cast<std::size_t>(field_defs_.Count() + calc_field_defs_.Count()));
  for (int i = 0; i < field_defs_.Count(); ++i) {
    std::unique_ptr<TDataSetField> field = CreateField(field_defs_.Items(i));
    field->index_ = i;
    fields_.push_back(std::move(field));
  }
  // Calculated fields are plain fields of the dataset's own; their values live here.
  for (int i = 0; i < calc_field_defs_.Count(); ++i) {
    const TFieldDef& def = calc_field_defs_.Items(i);
    const TFieldDef plain(def.Name(), def.DataType(), def.Size(), false, 0);
    auto field = std::make_unique<TDataSetField>(*this, plain);
    // Calculated fields continue the numbering of the stored ones, while calc_index_ counts from 0
    // into calc_values_. With 3 stored and 2 calculated definitions they get indexes 3 and 4 but
    // calc_index_ 0 and 1.
    field->index_ = static_cast<int>(fields_.size());
    field->kind_ = fkCalculated;
    field->calc_index_ = i;
    fields_.push_back(std::move(field));
  }
  // Sized to one slot per calculated definition, which is what keeps each calc_index_ in range.
  calc_values_.assign(static_cast<std::size_t>(calc_field_defs_.Count()), TVariant::Null());
}

void TDataSet::DestroyFields() {
  fields_.clear();
  calc_values_.clear();
}

TBookmark TDataSet::GetBookmark() {
  // Without a current record the bookmark is empty, and GotoBookmark ignores an empty one, so
  // saving and restoring a position also works on an empty dataset.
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

// ---- Editing ----------------------------------------------------------------------------------

void TDataSet::CheckCanModify() {
  if (!GetCanModify()) throw EDatabaseError("Cannot modify a read-only dataset");
}

void TDataSet::Edit() {
  CheckActive();
  // A repeated Edit changes nothing; in particular it does not reset modified_ and lose track of
  // earlier changes.
  if (state_ == dsEdit || state_ == dsInsert) return;
  // With no record to edit, a new one is started instead, so the caller ends up in dsInsert and
  // gets the insert events.
  if (!has_record_) {
    Append();
    return;
  }
  CheckCanModify();
  if (BeforeEdit) BeforeEdit(this);
  // Runs before state_ changes, so a failed or aborted InternalEdit leaves the dataset in the
  // state it had.
  CheckOperation(&TDataSet::InternalEdit, OnEditError);
  state_ = dsEdit;
  modified_ = false;
  ClearFieldMarks();
  GetCalcFields();
  DataEvent(deUpdateState);
  if (AfterEdit) AfterEdit(this);
}

void TDataSet::Insert() {
  BeginInsertOrAppend(false);
}

void TDataSet::Append() {
  BeginInsertOrAppend(true);
}

void TDataSet::BeginInsertOrAppend(bool append) {
  CheckActive();
  // An edit in progress is posted or cancelled first; if its post throws, no insert begins.
  CheckBrowseMode();
  CheckCanModify();
  if (BeforeInsert) BeforeInsert(this);
  DoBeforeScroll();
  // Set before InternalInsert so that the flag already holds during that call; Post and Cancel
  // reset it.
  appending_ = append;
  InternalInsert();
  state_ = dsInsert;
  modified_ = false;
  ClearFieldMarks();
  ClearCalcFields();
  DataEvent(deUpdateState);
  // OnNewRecord runs in dsInsert, so it can assign starting values to fields. If it throws, the
  // half-made record is cancelled before the error goes on.
  try {
    if (OnNewRecord) OnNewRecord(this);
  } catch (...) {
    Cancel();
    throw;
  }
  // Values assigned by OnNewRecord set modified_ through SetValue. Resetting it here means a new
  // record the user never touched is cancelled, not posted, by CheckBrowseMode.
  modified_ = false;
  if (AfterInsert) AfterInsert(this);
  DoAfterScroll();
}

void TDataSet::Post() {
  if (state_ != dsEdit && state_ != dsInsert) return;
  // Lets linked detail datasets settle their own edits before this record is posted, by way of
  // TMasterDataLink::CheckBrowseMode.
  DataEvent(deCheckBrowseMode);
  if (BeforePost) BeforePost(this);
  // A failure leaves the dataset in its edit state with the buffer as it was.
  CheckOperation(&TDataSet::InternalPost, OnPostError);
  state_ = dsBrowse;
  modified_ = false;
  ClearFieldMarks();
  appending_ = false;
  // The record is read again after the post, and the position flags and calculated fields are set
  // anew to match.
  Resync();
  // The state goes first so that links have left editing mode by the time they react to the
  // changed data.
  DataEvent(deUpdateState);
  DataEvent(deDataSetChange);
  if (AfterPost) AfterPost(this);
}

void TDataSet::Cancel() {
  if (state_ != dsEdit && state_ != dsInsert) return;
  DataEvent(deCheckBrowseMode);
  if (BeforeCancel) BeforeCancel(this);
  // Remembered now because state_ is overwritten before the value is needed.
  const bool was_inserting = state_ == dsInsert;
  InternalCancel();
  state_ = dsBrowse;
  modified_ = false;
  ClearFieldMarks();
  appending_ = false;
  if (was_inserting) {
    // A dropped insert leaves no record of its own, so the cursor's record is read again. A
    // cancelled edit stays on its record and needs only the calculated values redone.
    Resync();
  } else {
    GetCalcFields();
  }
  DataEvent(deUpdateState);
  DataEvent(deDataSetChange);
  if (AfterCancel) AfterCancel(this);
}

void TDataSet::Delete() {
  CheckActive();
  // The new record was never stored, so deleting it just cancels the insert; BeforeDelete and
  // AfterDelete do not run.
  if (state_ == dsInsert) {
    Cancel();
    return;
  }
  if (!has_record_) throw EDatabaseError("Cannot perform this operation on an empty dataset");
  DataEvent(deCheckBrowseMode);
  if (BeforeDelete) BeforeDelete(this);
  DoBeforeScroll();
  // Pending changes are discarded without the Cancel events. If InternalDelete then fails, the
  // dataset is left in dsBrowse and those changes are gone.
  if (state_ == dsEdit) {
    InternalCancel();
    state_ = dsBrowse;
    modified_ = false;
    ClearFieldMarks();
  }
  CheckOperation(&TDataSet::InternalDelete, OnDeleteError);
  state_ = dsBrowse;
  Resync();
  DataEvent(deUpdateState);
  DataEvent(deDataSetChange);
  if (AfterDelete) AfterDelete(this);
  DoAfterScroll();
}

void TDataSet::CheckOperation(void (TDataSet::*operation)(), const TDataSetErrorEvent& on_error) {
  // Repeats for as long as the handler answers daRetry. Only EDatabaseError is offered to the
  // handler; other exceptions leave the loop directly.
  for (;;) {
    try {
      (this->*operation)();
      return;
    } catch (const EDatabaseError& error) {
      // daFail is the preset answer, so without a handler, or with one that leaves the action
      // alone, the original exception is rethrown.
      TDataAction action = daFail;
      if (on_error) on_error(this, error, action);
      if (action == daFail) throw;
      if (action == daAbort) throw EAbort();
      // daRetry: the step runs again.
    }
  }
}

void TDataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(deCheckBrowseMode);
  if (state_ == dsEdit || state_ == dsInsert) {
    // Links write their pending input into the fields on this event, which can set modified_, so
    // the flag must be tested afterwards.
    DataEvent(deUpdateRecord);
    if (modified_) {
      Post();
    } else {
      Cancel();
    }
  }
}

// ---- Searching --------------------------------------------------------------------------------

bool TDataSet::FindFirst() {
  // found_ keeps the result of the latest of the four Find calls.
  found_ = FindRecord(true, true);
  return found_;
}

bool TDataSet::FindLast() {
  found_ = FindRecord(true, false);
  return found_;
}

bool TDataSet::FindNext() {
  found_ = FindRecord(false, true);
  return found_;
}

bool TDataSet::FindPrior() {
  found_ = FindRecord(false, false);
  return found_;
}

bool TDataSet::Locate(std::u16string_view key_fields, const std::vector<TVariant>& key_values,
                      TLocateOptions options) {
  (void)key_fields, (void)key_values, (void)options;
  return false;
}

std::vector<TVariant> TDataSet::Lookup(std::u16string_view key_fields,
                                       const std::vector<TVariant>& key_values,
                                       std::u16string_view result_fields) {
  (void)key_fields, (void)key_values, (void)result_fields;
  // The answer for nothing found is one element holding false, not an empty vector.
  return {TVariant(false)};
}

// ---- Data sources -----------------------------------------------------------------------------

bool TDataSet::IsLinkedTo(const TDataSource* source) const {
  // Bounded: a chain longer than any real one is a cycle that does not pass this dataset.
  for (int steps = 0; source != nullptr && steps < 1000; ++steps) {
    // Follows the chain from a source to its dataset and on to that dataset's own source. If A
    // follows B and B follows this dataset, a source on A passes A, then B, and returns true on
    // the third step.
    const TDataSet* dataset = source->DataSet();
    if (dataset == nullptr) break;
    if (dataset == this) return true;
    source = dataset->GetDataSource();
  }
  return false;
}

void TDataSet::DataEvent(TDataEvent event, std::intptr_t info) {
  if (disable_count_ > 0) {
    // Events raised while controls are disabled are not queued, only noted as pending. The two
    // exceptions ask links to act at that moment, so repeating them later would serve no purpose.
    if (event != deCheckBrowseMode && event != deUpdateRecord) event_pending_ = true;
    return;
  }
  // A copy: a link's handler may attach or detach sources.
  const std::vector<TDataSource*> sources = data_sources_;
  for (TDataSource* source : sources) {
    // An earlier handler may have detached or destroyed this source; the copied pointer is used
    // only once it is found in the live list.
    if (std::find(data_sources_.begin(), data_sources_.end(), source) == data_sources_.end())
      continue;
    source->NotifyLinks(event, info);
  }
}

void TDataSet::EnableControls() {
  if (disable_count_ == 0) return;
  // Calls nest, so after two disables only the second enable sends anything. However many events
  // were held back, links get one state update and one data change.
  if (--disable_count_ == 0 && event_pending_) {
    event_pending_ = false;
    DataEvent(deUpdateState);
    DataEvent(deDataSetChange);
  }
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
  // Links hear of the move before the AfterScroll handler does, so details that follow through
  // OnMasterChange have been notified when it runs. A closed dataset sends no event.
  if (Active()) DataEvent(deDataSetScroll);
  if (AfterScroll) AfterScroll(this);
}

}  // namespace dv
