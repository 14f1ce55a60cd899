// The small dataset framework the data access layer builds on, in the manner of the class
// library's dataset: a dataset opens a cursor, describes its columns as field definitions,
// makes one field object per definition, and moves a current record through its rows.
//
//   query.Open();
//   for (query.First(); !query.Eof(); query.Next())
//     use(query.FieldByName("id").AsLargeInt(), query.Fields(1)->AsString());
//   query.Close();
//
// A descendant supplies the cursor through the protected hooks (InternalOpen, GetRecord, ...);
// this class keeps the state, Bof/Eof and the events. There is one current record, the one
// GetRecord made current last: fields read and write it through GetFieldValue and
// SetFieldValue. Bof is true after First and after a Prior that found no earlier record; Eof
// after Last and after a Next that found no further record (the current record stays the last
// one). An empty dataset is Bof and Eof at once and has no current record.
//
// Editing follows the class library's protocol: Edit and Insert/Append put the dataset into
// dsEdit or dsInsert (the descendant prepares its edit buffer in InternalEdit/InternalInsert),
// fields write the edit buffer, Post hands it to InternalPost and Cancel to InternalCancel;
// Delete removes the current record through InternalDelete. A failing Post leaves the dataset
// in its edit state with the buffer as it was. A database error (EDatabaseError) of the step
// behind Edit, Post or Delete goes to OnEditError, OnPostError or OnDeleteError, whose action
// decides what follows: daFail raises the error, daAbort ends quietly (EAbort), daRetry runs
// the step again. Without a handler the error is raised.
//
// Calculated fields (CalcFieldDefs, declared while the dataset is closed) follow the data
// fields; OnCalcFields gives them their values whenever a record becomes current (open,
// navigation, after Post, Cancel and Delete) and when editing starts, and, while
// AutoCalcFields is set, after every change of a data field in the edit buffer. The handler
// runs in dsCalcFields, where the data fields read the record being calculated (the edit
// buffer while editing: CalcSourceState tells descendants which) and only calculated fields
// may be written; before it runs, every calculated field is Null.
//
// FilterOptions (foCaseInsensitive, foNoPartialCompare) tell a descendant that evaluates the
// Filter expression how to compare texts; setting them here only stores them.
//
// Data sources (data_source.h) connect datasets to data links: a dataset tells the links of
// every data source pointing at it about state changes, scrolling, changed records and fields.
//
// A dataset and its fields belong to one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/collection.h"
#include "platform/component.h"
#include "platform/exceptions.h"
#include "platform/field.h"
#include "platform/field_types.h"
#include "platform/small_set.h"
#include "platform/variant.h"

namespace dv {

enum TDataSetState : std::uint8_t {
  dsInactive,
  dsBrowse,
  dsEdit,
  dsInsert,
  dsSetKey,
  dsCalcFields,
  dsFilter,
  dsNewValue,
  dsOldValue,
  dsCurValue,
  dsBlockRead,
  dsInternalCalc,
  dsOpening,
};

enum TGetMode : std::uint8_t { gmCurrent, gmNext, gmPrior };
enum TGetResult : std::uint8_t { grOK, grBOF, grEOF, grError };
enum TUpdateStatus : std::uint8_t { usUnmodified, usModified, usInserted, usDeleted };
enum TBookmarkFlag : std::uint8_t { bfCurrent, bfBOF, bfEOF, bfInserted };

// What follows a failed Edit, Post or Delete (OnEditError, OnPostError, OnDeleteError).
enum TDataAction : std::uint8_t { daFail, daAbort, daRetry };

// Where a field's value comes from: a column of the cursor, or OnCalcFields.
enum TFieldKind : std::uint8_t { fkData, fkCalculated };

// The options of the Filter expression: texts compared without regard to letter case, and a
// text that ends with "*" taken as itself rather than as the beginning of a longer text.
enum TFilterOption : std::uint8_t { foCaseInsensitive, foNoPartialCompare };
using TFilterOptions = TSmallSet<TFilterOption, std::uint8_t, 2>;
const TEnumInfo& FilterOptionInfo();

// The options of Locate.
enum TLocateOption : std::uint8_t { loCaseInsensitive, loPartialKey };
class TLocateOptions {
 public:
  constexpr TLocateOptions() = default;
  constexpr TLocateOptions(std::initializer_list<TLocateOption> options) {
    for (TLocateOption o : options) bits_ = static_cast<std::uint8_t>(bits_ | (1u << o));
  }
  constexpr bool Contains(TLocateOption option) const { return (bits_ >> option) & 1u; }
  constexpr bool Empty() const { return bits_ == 0; }

 private:
  std::uint8_t bits_ = 0;
};

// What a dataset tells the data links of its data sources (info: the field for
// deFieldChange, else 0).
enum TDataEvent : std::uint8_t {
  deFieldChange,
  deRecordChange,
  deDataSetChange,
  deDataSetScroll,
  deLayoutChange,
  deUpdateRecord,
  deUpdateState,
  deCheckBrowseMode,
};

class TDataSource;

// A record constraint of a dataset (the class library's TCheckConstraint): expressions that
// must be true for a record to be posted. Published (and so stored with the dataset):
// CustomConstraint, ErrorMessage, FromDictionary, ImportedConstraint.
class TCheckConstraint : public TCollectionItem {
 public:
  TCheckConstraint() = default;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  void Assign(const TPersistent& source) override;

  std::u16string ImportedConstraint;
  std::u16string CustomConstraint;
  std::u16string ErrorMessage;
  bool FromDictionary = true;
};

class TCheckConstraints : public TOwnedCollection<TCheckConstraint> {
 public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // Appends a constraint.
  TCheckConstraint* AddConstraint(std::u16string imported, std::u16string custom,
                                  std::u16string error_message);
};

// A bookmark: the bytes that identify one record of a dataset; empty stands for none.
using TBookmark = std::string;

// ---- Field definitions ------------------------------------------------------------------------

// One column's definition. Published (and so stored with a dataset that publishes its field
// definitions): Name, Attributes (faReadonly, faRequired), DataType, Precision, Size.
class TFieldDef : public TCollectionItem {
 public:
  TFieldDef() = default;
  TFieldDef(std::string name, TFieldType data_type, int size, bool required, int field_no)
      : name_(std::move(name)),
        data_type_(data_type),
        size_(size),
        required_(required),
        field_no_(field_no) {}

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
  void Assign(const TPersistent& source) override;

  const std::string& Name() const { return name_; }
  TFieldType DataType() const { return data_type_; }
  int Size() const { return size_; }
  bool Required() const { return required_; }
  // 1-based number of the column in the cursor; 0 for none.
  int FieldNo() const { return field_no_; }
  bool ReadOnly() const { return read_only_; }  // the faReadonly attribute
  void SetReadOnly(bool value) { read_only_ = value; }
  int Precision() const { return precision_; }
  void SetPrecision(int value) { precision_ = value; }

 private:
  friend class TFieldDefs;
  std::string name_;
  TFieldType data_type_ = ftUnknown;
  int size_ = 0;
  bool required_ = false;
  int field_no_ = 0;
  bool read_only_ = false;
  int precision_ = 0;
};

class TFieldDefs : public TOwnedCollection<TFieldDef> {
 public:
  TFieldDefs() = default;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // EListError "List index out of bounds (%d)" for a bad index.
  TFieldDef& Items(int index) const { return *TOwnedCollection<TFieldDef>::Items(index); }
  TFieldDef* Add(std::string name, TFieldType data_type, int size, bool required, int field_no);
  // Names compare without regard to the case of ASCII letters; -1 / nullptr when none.
  int IndexOf(std::string_view name) const;
  TFieldDef* Find(std::string_view name) const;
  // Whether the list describes the current statement.
  bool Updated() const { return updated_; }
  void SetUpdated(bool value) { updated_ = value; }

 private:
  bool updated_ = false;
};

// ---- Fields -----------------------------------------------------------------------------------

class TDataSet;

// A field of a dataset: its value is the dataset's current record's (Null without one).
class TDataSetField : public TField {
 public:
  TDataSetField(TDataSet& dataset, const TFieldDef& def);

  TDataSet& DataSet() const { return dataset_; }
  int FieldNo() const { return field_no_; }
  // The position among the dataset's fields.
  int Index() const { return index_; }
  int Precision() const { return precision_; }

  TFieldKind FieldKind() const { return kind_; }

  TVariant Value() const override;
  // Raises EDatabaseError "Field '%s' cannot be modified" for a read-only field and "Dataset
  // not in edit or insert mode" outside the edit states the dataset accepts; runs OnValidate
  // first. A calculated field takes values in dsCalcFields, dsEdit and dsInsert; writing it
  // does not mark the record modified.
  void SetValue(const TVariant& value) override;

  // The text of a value for new records (evaluated by the dataset), and a constraint the
  // field's value must meet on post (the field's name stands for its value).
  const std::u16string& DefaultExpression() const { return default_expression_; }
  void SetDefaultExpression(std::u16string value) { default_expression_ = std::move(value); }
  const std::u16string& CustomConstraint() const { return custom_constraint_; }
  void SetCustomConstraint(std::u16string value) { custom_constraint_ = std::move(value); }
  // Called with the field before a new value is stored; raising refuses the value.
  std::function<void(TDataSetField& field)> OnValidate;

  // BLOB fields: the value was changed through a stream during the current edit. The mark
  // lets a stream write the field outside dsEdit and dsInsert (while the edit's calculated
  // fields are computed, for instance); Post, Cancel and Delete clear it, as do Edit, Insert
  // and Append when they start.
  bool Modified() const { return modified_; }
  void SetModified(bool value) { modified_ = value; }

 private:
  friend class TDataSet;
  bool modified_ = false;
  std::u16string default_expression_;
  std::u16string custom_constraint_;
  TDataSet& dataset_;
  int field_no_;
  int index_ = -1;
  int precision_;
  TFieldKind kind_ = fkData;
  int calc_index_ = -1;  // the slot of a calculated field's value
};

// ---- Dataset ----------------------------------------------------------------------------------

class TDataSet : public TComponent {
 public:
  using TDataSetNotifyEvent = std::function<void(TDataSet* dataset)>;
  // (DataSet, E, var Action): Action starts as daFail.
  using TDataSetErrorEvent =
      std::function<void(TDataSet* dataset, const EDatabaseError& error, TDataAction& action)>;

  explicit TDataSet(TComponent* owner = nullptr);
  // A descendant closes the dataset in its own destructor (the hooks are its own).
  ~TDataSet() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // --- Life cycle ----------------------------------------------------------------------------
  bool Active() const { return state_ != dsInactive && state_ != dsOpening; }
  // While loading, opening waits for Loaded.
  void SetActive(bool value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  TDataSetState State() const { return state_; }

  // --- Navigation (EDatabaseError "Cannot perform this operation on a closed dataset" when
  // closed) ------------------------------------------------------------------------------------
  void First();
  void Last();
  void Next();
  void Prior();
  // Moves up to distance records forward (negative: back); the records moved.
  std::int64_t MoveBy(std::int64_t distance);
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  bool IsEmpty() const { return !has_record_; }
  // -1 when the descendant cannot tell.
  std::int64_t RecordCount();
  std::int64_t RecNo();
  void SetRecNo(std::int64_t value);
  // Reads the rows again (InternalRefresh) and makes a record current.
  void Refresh();
  // Makes the cursor's record current again after the descendant moved it.
  virtual void Resync();

  // --- Fields --------------------------------------------------------------------------------
  TFieldDefs& FieldDefs() { return field_defs_; }
  const TFieldDefs& FieldDefs() const { return field_defs_; }
  // The calculated fields to create after the data fields on the next open (name, type and
  // size count; the rest is ignored).
  TFieldDefs& CalcFieldDefs() { return calc_field_defs_; }
  // Whether OnCalcFields also runs after each change of a data field while editing.
  bool AutoCalcFields() const { return auto_calc_fields_; }
  void SetAutoCalcFields(bool value) { auto_calc_fields_ = value; }
  int FieldCount() const { return static_cast<int>(fields_.size()); }
  // EListError "List index out of bounds (%d)" for a bad index.
  TDataSetField* Fields(int index) const;
  // By name, ignoring the case of ASCII letters; nullptr when none.
  TDataSetField* FindField(std::string_view name) const;
  TDataSetField* FindField(std::u16string_view name) const;
  // As FindField; EDatabaseError "Field '%s' not found" when none.
  TDataSetField& FieldByName(std::string_view name) const;
  TDataSetField& FieldByName(std::u16string_view name) const;
  std::vector<TField*> FieldList() const;

  // --- Bookmarks -----------------------------------------------------------------------------
  // The current record's bookmark; empty without one.
  TBookmark GetBookmark();
  // EDatabaseError from the descendant when the record is gone.
  void GotoBookmark(const TBookmark& bookmark);
  virtual bool BookmarkValid(const TBookmark& bookmark);
  // Negative, zero or positive as a stands before, with or after b.
  virtual int CompareBookmarks(const TBookmark& a, const TBookmark& b);

  // --- Editing -------------------------------------------------------------------------------
  // dsEdit for the current record (an empty dataset appends instead); nothing in dsEdit or
  // dsInsert. EDatabaseError "Cannot modify a read-only dataset" unless CanModify.
  void Edit();
  // dsInsert with a new record before the current one (Insert) or after the last (Append).
  void Insert();
  void Append();
  // Posts the edit buffer (InternalPost); dsBrowse afterwards. Nothing in dsBrowse.
  void Post();
  // Drops the edit buffer; dsBrowse.
  void Cancel();
  // Deletes the current record; in dsInsert it cancels instead. EDatabaseError "Cannot perform
  // this operation on an empty dataset" without a current record.
  void Delete();
  // Posts a modified edit buffer, cancels an unmodified one; tells the data links first.
  void CheckBrowseMode();
  // Whether a field of the edit buffer was written since Edit or Insert.
  bool Modified() const { return modified_; }
  bool CanModify() { return GetCanModify(); }
  // Whether the record being inserted was started by Append.
  bool Appending() const { return appending_; }
  TCheckConstraints& Constraints() { return constraints_; }
  const TCheckConstraints& Constraints() const { return constraints_; }

  // --- Searching -----------------------------------------------------------------------------
  // The record that the filter (Filter and OnFilterRecord) accepts: the first, the last, the
  // next or the previous one from the current record. Found() tells the last answer.
  bool FindFirst();
  bool FindLast();
  bool FindNext();
  bool FindPrior();
  bool Found() const { return found_; }
  // Makes the first record whose key fields (names separated by ";" or ",") hold the values
  // current; false (and no move) when none does. One value per key field.
  virtual bool Locate(std::u16string_view key_fields, const std::vector<TVariant>& key_values,
                      TLocateOptions options);
  bool Locate(std::u16string_view key_fields, const TVariant& key_value, TLocateOptions options) {
    return Locate(key_fields, std::vector<TVariant>{key_value}, options);
  }
  // The values of the result fields of the first record whose key fields hold the values, one
  // per result field; a single Boolean false when no record does. The current record stays.
  virtual std::vector<TVariant> Lookup(std::u16string_view key_fields,
                                       const std::vector<TVariant>& key_values,
                                       std::u16string_view result_fields);

  // --- Data sources --------------------------------------------------------------------------
  // The data source this dataset takes values from (a master or a parameter source); none
  // here.
  virtual TDataSource* GetDataSource() const { return nullptr; }
  // Whether following data sources from source (source's dataset, its GetDataSource, ...)
  // leads back to this dataset.
  bool IsLinkedTo(const TDataSource* source) const;
  // Tells the data links of every data source of this dataset (nothing while controls are
  // disabled; EnableControls then sends one deDataSetChange).
  virtual void DataEvent(TDataEvent event, std::intptr_t info = 0);

  // --- Controls and filter -------------------------------------------------------------------
  void DisableControls() { ++disable_count_; }
  void EnableControls();
  bool ControlsDisabled() const { return disable_count_ > 0; }
  const std::u16string& Filter() const { return filter_; }
  void SetFilter(const std::u16string& text);
  bool Filtered() const { return filtered_; }
  void SetFiltered(bool value);
  TFilterOptions FilterOptions() const { return TFilterOptions::FromMask(filter_options_); }
  void SetFilterOptions(TFilterOptions value) { SetFilterOptionsValue(value); }

  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeScroll, AfterScroll;
  TDataSetNotifyEvent BeforeEdit, AfterEdit, BeforeInsert, AfterInsert, BeforePost, AfterPost;
  TDataSetNotifyEvent BeforeCancel, AfterCancel, BeforeDelete, AfterDelete, OnNewRecord;
  // Accept (true when called) false hides the record while Filtered.
  std::function<void(TDataSet* dataset, bool& accept)> OnFilterRecord;
  // Gives the calculated fields their values (state dsCalcFields).
  TDataSetNotifyEvent OnCalcFields;
  TDataSetErrorEvent OnEditError, OnPostError, OnDeleteError;

 protected:
  friend class TDataSetField;

  // Opens the cursor, fills the field definitions and creates the fields (CreateFields). A
  // descendant that cannot open yet (and means no error) calls CancelOpen: the dataset then
  // stays closed.
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual bool IsCursorOpen() const = 0;
  virtual void InternalInitFieldDefs() = 0;
  // Put the cursor before the first record / after the last one.
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  // Moves the cursor (gmNext, gmPrior) or checks it (gmCurrent) and makes the record found
  // current; grBOF / grEOF leave the cursor where it was. do_check: raise instead of grError.
  virtual TGetResult GetRecord(TGetMode mode, bool do_check) = 0;
  virtual void InternalRefresh() {}
  virtual std::int64_t GetRecordCount() { return -1; }
  virtual std::int64_t GetRecNo() { return -1; }
  virtual void InternalSetRecNo(std::int64_t value) { (void)value; }
  // The bookmark of the current record; moves the cursor to a bookmark.
  virtual TBookmark GetBookmarkData() { return {}; }
  virtual void InternalGotoBookmark(const TBookmark& bookmark) = 0;
  // The value of a field in the record the state selects; Null when none.
  virtual TVariant GetFieldValue(const TDataSetField& field) = 0;
  virtual void SetFieldValue(TDataSetField& field, const TVariant& value) = 0;
  // The field object for a definition (the field class of its type).
  virtual std::unique_ptr<TDataSetField> CreateField(const TFieldDef& def);
  virtual void SetFilterText(const std::u16string& text) { filter_ = text; }
  virtual void SetFilteredValue(bool value) { filtered_ = value; }
  virtual void SetFilterOptionsValue(TFilterOptions value) { filter_options_ = value.Mask(); }
  virtual void DoBeforeOpen();
  virtual void DoAfterOpen();
  virtual void DoBeforeClose();
  virtual void DoAfterClose();
  virtual void DoBeforeScroll();
  virtual void DoAfterScroll();
  void Loaded() override;

  // Editing hooks. InternalEdit prepares the edit buffer from the current record,
  // InternalInsert a new record (InternalInitRecord); InternalPost stores the buffer (state
  // still dsEdit or dsInsert), InternalCancel drops it, InternalDelete removes the current
  // record (state dsBrowse).
  virtual bool GetCanModify() { return true; }
  virtual void InternalEdit() {}
  virtual void InternalInsert() {}
  virtual void InternalPost() {}
  virtual void InternalCancel() {}
  virtual void InternalDelete() {}
  // The search behind FindFirst/FindLast/FindNext/FindPrior; sets Found.
  virtual bool FindRecord(bool restart, bool go_forward) {
    (void)restart, (void)go_forward;
    return false;
  }
  void SetFound(bool value) { found_ = value; }
  void SetModified(bool value) { modified_ = value; }
  // EDatabaseError "Cannot modify a read-only dataset" unless CanModify.
  void CheckCanModify();
  // Makes the current record current again after the descendant moved or changed rows, and
  // tells the data links (deDataSetChange).
  void ResyncAndNotify();

  // One field per definition, in order (default fields).
  void CreateFields();
  void DestroyFields();
  bool DefaultFields() const { return true; }
  void SetState(TDataSetState state) { state_ = state; }
  void CancelOpen() { open_cancelled_ = true; }
  bool HasCurrentRecord() const { return has_record_; }
  // EDatabaseError "Cannot perform this operation on a closed dataset".
  void CheckActive() const;
  // Forgets the current record (the rows went away); Bof and Eof.
  void ClearCurrentRecord();
  // While OnCalcFields runs (dsCalcFields): the state the calculation started from, which
  // selects the record the data fields read (dsEdit and dsInsert: the edit buffer).
  TDataSetState CalcSourceState() const { return calc_source_state_; }
  // Runs OnCalcFields for the current record (calculated fields Null without one).
  void GetCalcFields();
  // Closes the cursor without the Before/After events (for descendants' destructors).
  void CloseCursorQuietly();

 private:
  friend class TDataSource;
  void DoOpen();
  void DoClose();
  void BeginInsertOrAppend(bool append);
  // Runs a step of Edit, Post or Delete; a database error goes to the handler, whose action
  // decides: raise it, abort quietly, or run the step again.
  void CheckOperation(void (TDataSet::*operation)(), const TDataSetErrorEvent& on_error);
  void ClearCalcFields();
  // Clears every field's modified mark (the edit buffer's values are settled or dropped).
  void ClearFieldMarks();
  // After a data field of the edit buffer changed: OnCalcFields when AutoCalcFields.
  void UpdateCalcFields();

  TDataSetState state_ = dsInactive;
  bool bof_ = true;
  bool eof_ = true;
  bool has_record_ = false;
  bool open_cancelled_ = false;
  bool streamed_active_ = false;
  int disable_count_ = 0;
  bool event_pending_ = false;
  bool modified_ = false;
  bool appending_ = false;
  bool found_ = false;
  bool auto_calc_fields_ = true;
  bool calculating_ = false;
  TDataSetState calc_source_state_ = dsInactive;
  std::uint8_t filter_options_ = 0;
  std::vector<TVariant> calc_values_;
  TFieldDefs calc_field_defs_;
  TCheckConstraints constraints_;
  std::vector<TDataSource*> data_sources_;  // not owned; each removes itself
  std::u16string filter_;
  bool filtered_ = false;
  TFieldDefs field_defs_;
  std::vector<std::unique_ptr<TDataSetField>> fields_;
};

}  // namespace dv
