// Master-detail links and the parameter source of the SQL dataset.
//
// A detail follows its master in one of two ways. Without loLinkRequery its statement runs once
// and the row buffer's link filter shows only the rows whose link columns equal the master
// values held in the buffer's link record. With loLinkRequery the statement is run again with
// the link condition worked into its WHERE clause whenever the master values change.
//
// The cascades (loCascadeDelete, loCascadeUpdate) work from the master row captured last: when
// the master deleted that row, or posted new link values for it, the detail rows that showed
// for the old values are deleted or given the new values.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dataaccess/datasets/sql_dataset.h"
#include "dataaccess/sql/sql_text_utils.h"
#include "dataaccess/sql/sql_tokens.h"
#include "platform/exceptions.h"
#include "platform/text_conv.h"

namespace dv {
namespace {

bool IsBlank(std::u16string_view text) {
  return std::all_of(text.begin(), text.end(), [](char16_t c) { return c <= u' '; });
}

std::u16string TrimText(std::u16string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && text[begin] <= u' ') ++begin;
  while (end > begin && text[end - 1] <= u' ') --end;
  return std::u16string(text.substr(begin, end - begin));
}

bool HasCascade(TZLinkOptions options) {
  return options.Contains(loCascadeUpdate) || options.Contains(loCascadeDelete);
}

// A name that is a field position: digits only (after its quotes are removed).
bool ReadPosition(std::u16string_view name, std::int64_t& position) {
  std::u16string text(name);
  std::u16string unquoted;
  DeleteQuotesEx(text, unquoted);
  if (unquoted.empty() || unquoted.size() > 9) return false;
  position = 0;
  for (char16_t c : unquoted) {
    if (c < u'0' || c > u'9') return false;
    position = position * 10 + (c - u'0');
  }
  return true;
}

// The next high-level token and the exact text it took, so that it can be put back whole
// (a bracketed name loses its brackets in the token).
TZExtractKind NextToken(std::u16string& text, std::u16string& token, std::u16string& taken) {
  const std::u16string before = text;
  const TZExtractKind kind = ExtractHighToken(text, token);
  taken.assign(before, 0, before.size() - text.size());
  return kind;
}

}  // namespace

// ---- Parameter link ---------------------------------------------------------------------------

void TZQueryDataLink::ActiveChanged() {
  if (dataset_.Active()) dataset_.ParamSourceChanged();
}

void TZQueryDataLink::RecordChanged(TField* field) {
  if ((field == nullptr || dataset_.link_options_.Contains(loAlwaysResync)) && dataset_.Active())
    dataset_.ParamSourceChanged();
}

// ---- Properties -------------------------------------------------------------------------------

TDataSource* TZDataset::MasterSource() const {
  return master_link_->DataSource();
}

void TZDataset::SetMasterSource(TDataSource* value) {
  if (value != nullptr && IsLinkedTo(value)) throw EDatabaseError(kCyclicLink);
  if (value != master_link_->DataSource()) {
    // The field names of the old master mean nothing to a new one: the link lets go of them
    // while it is detached, and the new master's names come from parsing LinkFields again.
    master_link_->SetDataSource(nullptr);
    master_link_->SetFieldNames(u"");
    master_link_->SetDataSource(value);
  }
  rows_->SetLinkFieldCount(0);
  master_row_state_ = -1;
}

void TZDataset::SetLinkFields(std::u16string_view value) {
  std::u16string trimmed = TrimText(value);
  if (trimmed != link_fields_) link_fields_ = std::move(trimmed);
  // Whatever was captured belongs to the old pairs.
  rows_->SetLinkFieldCount(0);
  master_row_state_ = -1;
}

TDataSource* TZDataset::DataSource() const {
  return param_link_->DataSource();
}

void TZDataset::SetDataSource(TDataSource* value) {
  if (value != nullptr && IsLinkedTo(value)) throw EDatabaseError(kCyclicLink);
  param_link_->SetDataSource(value);
}

TDataSource* TZDataset::GetDataSource() const {
  return MasterSource() ? MasterSource() : DataSource();
}

// ---- Parsing ----------------------------------------------------------------------------------

std::int32_t TZDataset::MasterColumnIndex(TZDataset& dataset, std::u16string_view name) {
  const TSqlFields& fields = dataset.rows_->Fields();
  std::int64_t position = 0;
  if (ReadPosition(name, position) && position < fields.Count())
    return static_cast<std::int32_t>(position);
  std::u16string text(name);
  std::u16string unquoted;
  DeleteQuotesEx(text, unquoted);
  for (std::int32_t i = 0; i < fields.Count(); ++i)
    if (SameTextAscii(fields.Items(i)->Alias, unquoted)) return i;
  return -1;
}

void TZDataset::ParseLinkFields() {
  TDataSet* master_dataset = master_link_->DataSet();
  if (master_dataset == nullptr) return;
  auto* master = dynamic_cast<TZDataset*>(master_dataset);
  if (master == nullptr) throw EDatabaseError(kIncorrectLinks);
  if (IsBlank(link_fields_)) return;

  // Counts are reset; what was captured belongs to the old pairs.
  rows_->SetLinkFieldCount(0);
  master_row_state_ = -1;
  const bool described = rows_->Fields().Count() > 0;
  const TSqlFields& master_fields = master->rows_->Fields();

  std::vector<std::int32_t> master_indexes;
  std::vector<std::u16string> detail_names;
  std::vector<std::int32_t> detail_columns;
  std::u16string master_names;
  std::u16string text = link_fields_;
  std::u16string token;
  std::u16string taken;
  while (NextToken(text, token, taken) != ekNothing) {
    // The row buffer holds at most this many link columns.
    if (master_indexes.size() >= static_cast<std::size_t>(kMaxLinkColumns))
      throw EDatabaseError(kIncorrectLinks);
    const std::int32_t master_index = MasterColumnIndex(*master, token);
    if (master_index < 0) throw EDatabaseError(kIncorrectLinks);
    // The master link looks its fields up by name: the field's own name, so that a position
    // number or a quoted name finds it too.
    const TSqlFieldDescription* master_description = master_fields.Items(master_index);
    const std::u16string master_name =
        master_description->BoundField != nullptr
            ? Utf8ToUtf16(master_description->BoundField->FieldName())
            : master_description->Alias;
    if (!master_names.empty()) master_names += u"; ";
    master_names += master_name;

    std::u16string detail_name = token;
    std::u16string next;
    if (NextToken(text, next, taken) != ekNothing) {
      if (next == u"=") {
        if (NextToken(text, detail_name, taken) == ekNothing) detail_name.clear();
      } else {
        PutbackToken(text, taken);
      }
    }
    if (detail_name.empty()) throw EDatabaseError(kIncorrectLinks);
    if (described) {
      const std::int32_t column = MasterColumnIndex(*this, detail_name);
      if (column < 0) throw EDatabaseError(kIncorrectLinks);
      detail_columns.push_back(column);
    }
    master_indexes.push_back(master_index);
    detail_names.push_back(std::move(detail_name));

    if (NextToken(text, next, taken) != ekNothing && next != u";" && next != u",")
      PutbackToken(text, taken);
  }

  master_field_indexes_ = std::move(master_indexes);
  detail_field_names_ = std::move(detail_names);
  if (described) {
    for (std::size_t i = 0; i < detail_columns.size(); ++i)
      rows_->SetLinkFieldIndexes(static_cast<std::int32_t>(i), detail_columns[i]);
    rows_->SetLinkFieldCount(static_cast<std::int32_t>(detail_columns.size()));
  }
  // Last: a master link that finds its fields now tells this dataset at once, which then finds
  // the pairs parsed.
  master_link_->SetFieldNames(master_names);
}

// ---- Following the master ---------------------------------------------------------------------

void TZDataset::CaptureMasterValues() {
  auto* master = dynamic_cast<TZDataset*>(master_link_->DataSet());
  if (!master_link_->Active() || master == nullptr) {
    master_row_state_ = -1;
    rows_->SetLinkFieldCount(0);
    return;
  }
  // The values from before the master's edit stay until the cascade has compared them.
  if (HasCascade(link_options_) && master->State() == dsEdit) return;
  if (rows_->LinkFieldCount() == 0) ParseLinkFields();
  if (rows_->Fields().Count() == 0) return;

  TSqlRecord& link = rows_->LinkRecord();
  rows_->FreeRecordValues(&link, true);
  TSqlBuffer& master_rows = *master->rows_;
  const TSqlRecord* active = master->ActiveRecord();
  if (master_rows.Count() == 0 || active == nullptr) {
    master_row_state_ = -1;
    return;
  }
  if (master->RecNo() <= 0) {
    master_row_state_ = -2;
    return;
  }
  // The master's row in its storage; a row being inserted has none yet.
  const TSqlRecord* current = nullptr;
  if (master->State() != dsInsert && master->current_row_ >= 0 &&
      master->current_row_ < master_rows.Count())
    current = master_rows.RecordAt(static_cast<std::int32_t>(master->current_row_));
  master_row_state_ = current != nullptr ? master_rows.IndexOfTaken(current) : -1;

  const std::int32_t pairs = std::min<std::int32_t>(
      rows_->LinkFieldCount(), static_cast<std::int32_t>(master_field_indexes_.size()));
  for (std::int32_t i = 0; i < pairs; ++i) {
    const std::int32_t master_index = master_field_indexes_[static_cast<std::size_t>(i)];
    const std::int32_t column = rows_->LinkFieldIndexes(i);
    if (master_index < 0 || master_index >= master_rows.Fields().Count() || column < 0 ||
        column >= rows_->Fields().Count())
      continue;
    rows_->WriteFieldValue(
        *rows_->Fields().Items(column),
        master_rows.ReadFieldValue(*master_rows.Fields().Items(master_index), active), &link);
  }
}

bool TZDataset::MasterChangeApplies(TDataSet& master) {
  const TDataSetState state = master.State();
  if (!link_options_.Contains(loAlwaysResync) || HasCascade(link_options_)) {
    // With a cascade, a write to a link field of the master is remembered: the post that
    // follows is then compared with the captured values even when the master has already sent
    // and committed it (its row counts as unmodified again by then).
    if (HasCascade(link_options_) && state == dsEdit) master_edit_seen_ = true;
    return state == dsBrowse;
  }
  switch (state) {
    case dsBrowse:
    case dsInsert:
      master_edit_seen_ = false;
      return true;
    case dsEdit:
      if (!master_edit_seen_) {
        master_edit_seen_ = true;
        return false;
      }
      return true;
    default:
      return false;
  }
}

void TZDataset::MasterChanged() {
  if (!master_link_->Active() || !Active()) return;
  TDataSet* master = master_link_->DataSet();
  if (master == nullptr) return;
  CheckBrowseMode();
  if (master->State() == dsInsert) master_row_state_ = -1;
  if (!MasterChangeApplies(*master)) return;
  if (HasCascade(link_options_)) {
    // The edit mark serves this one comparison.
    try {
      if (master_row_state_ >= 0) CascadeToDetails();
    } catch (...) {
      master_edit_seen_ = false;
      throw;
    }
    master_edit_seen_ = false;
  }
  CaptureMasterValues();
  ApplyMasterLink();
}

void TZDataset::MasterDisabled() {
  if (!Active()) return;
  CheckBrowseMode();
  First();
  master_edit_seen_ = false;
  CaptureMasterValues();
  ApplyMasterLink();
  Resync();
}

void TZDataset::ApplyMasterLink() {
  if (master_row_state_ == -1 || rows_->LinkFieldCount() == 0) CaptureMasterValues();

  // Before the first open the statement is not running yet: the condition is only set.
  const bool running = statement_->Active();
  auto rerun = [this, running] {
    if (!running) return;
    statement_->SetSql(sql_analysis_->GetPreparedSql());
    ReopenStatement();
  };

  if (link_options_.Contains(loLinkRequery)) {
    std::u16string condition;
    auto* master = dynamic_cast<TZDataset*>(master_link_->DataSet());
    if (master_link_->Active() && master != nullptr && !IsBlank(link_fields_)) {
      const TSqlBuffer& master_rows = *master->rows_;
      const TSqlRecord* active = master->ActiveRecord();
      for (std::size_t i = 0; i < master_field_indexes_.size(); ++i) {
        const std::int32_t master_index = master_field_indexes_[i];
        if (master_index < 0 || master_index >= master_rows.Fields().Count() ||
            i >= detail_field_names_.size()) {
          condition.clear();
          break;
        }
        std::u16string name = detail_field_names_[i];
        std::int64_t position = 0;
        if (ReadPosition(name, position)) {
          // A position number is no column name: the column it stands for is named instead.
          // Before the first open the positions are not known yet; the condition then waits
          // for the link applied after opening.
          const auto pair = static_cast<std::int32_t>(i);
          if (pair >= rows_->LinkFieldCount()) {
            condition.clear();
            break;
          }
          const TSqlFieldDescription* d = rows_->Fields().Items(rows_->LinkFieldIndexes(pair));
          if (d->ColumnName.empty()) {
            name = d->Alias;
          } else {
            name = QuoteName(d->ColumnName);
            if (!d->TableAlias.empty()) name = QuoteName(d->TableAlias) + u"." + name;
          }
        }
        const TSqlFieldDescription& master_description = *master_rows.Fields().Items(master_index);
        if (!condition.empty()) condition += u" AND ";
        if (active == nullptr || master_rows.IsFieldNull(master_description, active)) {
          condition += name + u" IS NULL";
        } else {
          condition +=
              name + u"=" +
              ValueToSql(master_rows.ReadFieldText(master_description, active), master_description);
        }
      }
    }
    if (condition == sql_analysis_->ExtraCondition()) return;
    sql_analysis_->SetExtraCondition(condition);
    rerun();
  } else {
    if (!sql_analysis_->ExtraCondition().empty()) {
      sql_analysis_->SetExtraCondition(u"");
      rerun();
    }
    // The whole result is buffered here anyway, so that the row count of the rows shown is
    // known at once.
    if (rows_->LinkFieldCount() > 0) FetchRows(true);
    rows_->ApplyFilter();
    rows_->ReapplySort();
  }
  if (Active()) {
    First();
    Resync();
  }
}

void TZDataset::CascadeToDetails() {
  const bool edited = master_edit_seen_;
  auto* master = dynamic_cast<TZDataset*>(master_link_->DataSet());
  const std::int32_t pairs = std::min<std::int32_t>(
      rows_->LinkFieldCount(), static_cast<std::int32_t>(master_field_indexes_.size()));
  if (master == nullptr || !Active() || master_row_state_ < 0 || pairs == 0) return;
  TSqlBuffer& master_rows = *master->rows_;
  // The master's storage was released since the capture (a refresh, a re-run): nothing to
  // compare with.
  if (master_row_state_ >= master_rows.Taken()) return;
  const auto* item = master_rows.TakenItem(master_row_state_);
  const TSqlRecord& master_row = item->Data;
  const bool deleted = item->Status == zsDeleted || master_row.RecordType == ztDeleted;
  if (!deleted && master_row.RecordType == ztUnmodified && !edited) return;

  // The new master values in the detail columns' forms.
  TSqlRecord new_values = rows_->LinkRecord();
  std::vector<std::int32_t> columns;
  bool changed = false;
  for (std::int32_t i = 0; i < pairs; ++i) {
    const std::int32_t master_index = master_field_indexes_[static_cast<std::size_t>(i)];
    const std::int32_t column = rows_->LinkFieldIndexes(i);
    if (master_index < 0 || master_index >= master_rows.Fields().Count() || column < 0 ||
        column >= rows_->Fields().Count())
      return;
    columns.push_back(column);
    if (deleted) continue;
    rows_->WriteFieldValue(
        *rows_->Fields().Items(column),
        master_rows.ReadFieldValue(*master_rows.Fields().Items(master_index), &master_row),
        &new_values);
    if (rows_->CompareRecords(new_values, rows_->LinkRecord(), &column, 1) != 0) changed = true;
  }
  if (!deleted && !changed) return;

  DisableControls();
  const std::int64_t saved_rec_no = RecNo();
  const TZUpdateRecordTypes saved_types = rows_->ShowRecordTypes();
  const TZUpdateRecordTypes cascade_types{ztModified, ztInserted, ztUnmodified};
  bool values_changed = false;
  auto restore = [&] {
    if (!(saved_types == cascade_types) || values_changed) {
      rows_->SetShowRecordTypes(saved_types);
      rows_->ApplyFilter();
      rows_->ReapplySort();
    }
    if (saved_rec_no > 0) SetRecNo(saved_rec_no);
  };
  try {
    // Every row of the old master values is visited: all of them are fetched first, so that
    // the row count changes only by what the cascade does.
    FetchRows(true);
    rows_->SetShowRecordTypes(cascade_types);
    rows_->ApplyFilter();
    First();
    if (deleted) {
      while (HasCurrentRecord()) {
        const std::int32_t before = rows_->Count();
        Delete();
        if (rows_->Count() >= before) break;
      }
    } else {
      while (HasCurrentRecord() && !Eof()) {
        const std::int32_t before = rows_->Count();
        const TSqlRecord* row = rows_->RecordAt(static_cast<std::int32_t>(current_row_));
        std::vector<std::int32_t> differing;
        for (std::int32_t column : columns)
          if (rows_->CompareRecords(*row, new_values, &column, 1) != 0) differing.push_back(column);
        if (!differing.empty()) {
          Edit();
          for (std::int32_t column : differing) {
            const TSqlFieldDescription& d = *rows_->Fields().Items(column);
            auto* field = dynamic_cast<TDataSetField*>(d.BoundField);
            if (field == nullptr) throw EDatabaseError(kFatalInternalError);
            field->SetValue(rows_->ReadFieldValue(d, &new_values));
          }
          Post();
          values_changed = true;
        }
        if (rows_->Count() == before) Next();
      }
    }
  } catch (...) {
    try {
      restore();
    } catch (...) {
    }
    EnableControls();
    throw;
  }
  try {
    restore();
  } catch (...) {
    EnableControls();
    throw;
  }
  EnableControls();
}

// ---- Parameter source -------------------------------------------------------------------------

void TZDataset::CopyParamValues() {
  if (master_link_->Active() || !param_link_->Active()) return;
  TDataSet* source = param_link_->DataSet();
  if (source == nullptr || !MasterChangeApplies(*source)) return;
  bool any = false;
  for (int i = 0; i < params_.Count(); ++i) {
    TParam* param = params_.Items(i);
    if (TDataSetField* field = source->FindField(param->Name())) {
      param->SetValue(field->Value());
      any = true;
    }
  }
  if (!any) return;
  std::u16string text = sql_analysis_->GetPreparedSql();
  if (text != statement_->Sql()) statement_->SetSql(std::move(text));
}

void TZDataset::ParamSourceChanged() {
  if (!param_link_->Active() || !Active()) return;
  CheckBrowseMode();
  CopyParamValues();
  ReopenStatement();
  DisableControls();
  try {
    First();
  } catch (...) {
    EnableControls();
    throw;
  }
  EnableControls();
}

void TZDataset::PrepareLinksForOpen() {
  master_row_state_ = -1;
  master_edit_seen_ = false;
  if (MasterSource() != nullptr && link_options_.Contains(loLinkRequery)) {
    ApplyMasterLink();
  } else if (DataSource() != nullptr) {
    CopyParamValues();
  }
}

}  // namespace dv
