/*
 * Carries dataset events to the objects that follow the data. A dataset calls NotifyLinks on its
 * data sources, each source passes the event to its links, and TDataLink::DataEvent turns it into
 * one of the virtual handlers. Sources and links hold plain pointers to each other and own
 * nothing, so SetDataSet and SetDataSource edit both ends. The active and editing flags of a link
 * are cached, and UpdateState recomputes them from the source's State. TMasterDataLink builds on
 * this to make a detail dataset follow the fields of its master.
 */
#include "platform/data_source.h"

#include <algorithm>

#include "platform/exceptions.h"
#include "platform/text_conv.h"

namespace dv {

// ---- TDataSource ------------------------------------------------------------------------------

TDataSource::TDataSource(TComponent* owner) : TComponent(owner) {}

TDataSource::~TDataSource() {
  SetDataSet(nullptr);
  // The loop needs a copy because SetDataSource(nullptr) erases the link from links_.
  const std::vector<TDataLink*> links = links_;
  for (TDataLink* link : links) link->SetDataSource(nullptr);
}

const TClassInfo& TDataSource::StaticClassInfo() {
  static const TClassInfo info =
      TClassInfoBuilder<TDataSource>("TDataSource", &TComponent::StaticClassInfo())
          .Reference<TDataSet>(
              "DataSet", [](TDataSource& s) { return s.DataSet(); },
              [](TDataSource& s, TDataSet* v) { s.SetDataSet(v); }, "TDataSet")
          .Boolean("Enabled", &TDataSource::enabled_)
          .Build();
  return info;
}

void TDataSource::SetDataSet(TDataSet* value) {
  if (value == dataset_) return;
  if (dataset_) {
    auto& sources = dataset_->data_sources_;
    sources.erase(std::remove(sources.begin(), sources.end(), this), sources.end());
    RemoveFreeNotification(dataset_);
  }
  dataset_ = value;
  if (dataset_) {
    dataset_->data_sources_.push_back(this);
    FreeNotification(dataset_);
  }
  const std::vector<TDataLink*> links = links_;
  for (TDataLink* link : links) link->UpdateState();
}

TDataSetState TDataSource::State() const {
  // A disabled source reports dsInactive even over an open dataset, which is how SetEnabled(false)
  // turns its links inactive.
  if (!dataset_ || !enabled_) return dsInactive;
  return dataset_->State();
}

void TDataSource::SetEnabled(bool value) {
  if (value == enabled_) return;
  enabled_ = value;
  // The links are updated directly, since NotifyLinks drops events once the source is disabled.
  const std::vector<TDataLink*> links = links_;
  for (TDataLink* link : links) link->UpdateState();
}

void TDataSource::NotifyLinks(TDataEvent event, std::intptr_t info) {
  if (!enabled_) return;
  const std::vector<TDataLink*> links = links_;
  for (TDataLink* link : links) {
    // An earlier handler may have detached or destroyed this link, so the copied pointer is only
    // compared until it is found in links_.
    if (std::find(links_.begin(), links_.end(), link) == links_.end()) continue;
    link->DataEvent(event, info);
  }
}

void TDataSource::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == TOperation::opRemove && component == dataset_) DataSetGone();
}

void TDataSource::DataSetGone() {
  dataset_ = nullptr;
  const std::vector<TDataLink*> links = links_;
  for (TDataLink* link : links) link->UpdateState();
}

// ---- TDataLink --------------------------------------------------------------------------------

TDataLink::~TDataLink() {
  // SetDataSource(nullptr) would run UpdateState, whose virtual calls no longer reach a derived
  // class from a base destructor, so the link just unhooks itself.
  if (data_source_) {
    auto& links = data_source_->links_;
    links.erase(std::remove(links.begin(), links.end(), this), links.end());
    data_source_ = nullptr;
  }
}

void TDataLink::SetDataSource(TDataSource* value) {
  if (value == data_source_) return;
  if (data_source_) {
    auto& links = data_source_->links_;
    links.erase(std::remove(links.begin(), links.end(), this), links.end());
  }
  data_source_ = value;
  if (data_source_) data_source_->links_.push_back(this);
  UpdateState();
}

TDataSet* TDataLink::DataSet() const {
  return data_source_ ? data_source_->DataSet() : nullptr;
}

void TDataLink::UpdateState() {
  const TDataSetState state = data_source_ ? data_source_->State() : dsInactive;
  const bool active = state != dsInactive && state != dsOpening;
  // The flag is stored before the handler runs, so a handler that asks Active() gets the new
  // value.
  if (active != active_) {
    active_ = active;
    ActiveChanged();
  }
  const bool editing = active_ && (state == dsEdit || state == dsInsert);
  if (editing != editing_) {
    editing_ = editing;
    EditingChanged();
  }
}

void TDataLink::DataEvent(TDataEvent event, std::intptr_t info) {
  // Handled ahead of the active_ test because this event is what wakes an inactive link.
  if (event == deUpdateState) {
    UpdateState();
    return;
  }
  if (!active_) return;
  switch (event) {
    case deFieldChange:
      RecordChanged(reinterpret_cast<TField*>(info));
      break;
    case deRecordChange:
      RecordChanged(nullptr);
      break;
    case deDataSetChange:
      DataSetChanged();
      break;
    case deDataSetScroll:
      DataSetScrolled();
      break;
    case deLayoutChange:
      LayoutChanged();
      break;
    case deUpdateRecord:
      UpdateData();
      break;
    case deCheckBrowseMode:
      CheckBrowseMode();
      break;
    case deUpdateState:
      break;
  }
}

// ---- TMasterDataLink --------------------------------------------------------------------------

void TMasterDataLink::SetFieldNames(std::u16string_view value) {
  if (value == field_names_) return;
  field_names_ = value;
  ActiveChanged();
}

void TMasterDataLink::ActiveChanged() {
  fields_.clear();
  TDataSet* master = DataSet();
  if (Active() && master) {
    std::u16string_view rest = field_names_;
    // For u"id; name" the first pass takes "id" and leaves " name", which the second pass trims to
    // "name". Empty parts, as in "id;;", add no field.
    while (!rest.empty()) {
      const std::size_t end = rest.find(u';');
      std::u16string_view name = rest.substr(0, end);
      rest = end == std::u16string_view::npos ? std::u16string_view{} : rest.substr(end + 1);
      while (!name.empty() && name.front() == u' ') name.remove_prefix(1);
      while (!name.empty() && name.back() == u' ') name.remove_suffix(1);
      if (!name.empty()) fields_.push_back(&master->FieldByName(name));
    }
  }
  if (detail_ == nullptr || !detail_->Active() || detail_->Destroying()) return;
  if (Active() && !fields_.empty()) {
    if (OnMasterChange) OnMasterChange();
  } else if (OnMasterDisable) {
    OnMasterDisable();
  }
}

void TMasterDataLink::RecordChanged(TField* field) {
  // A null field means the whole record and passes the filter below, so each scroll of the master
  // counts as a change.
  if (detail_ == nullptr || !detail_->Active() || fields_.empty()) return;
  if (field != nullptr && std::find(fields_.begin(), fields_.end(),
                                    dynamic_cast<TDataSetField*>(field)) == fields_.end())
    return;
  if (OnMasterChange) OnMasterChange();
}

void TMasterDataLink::CheckBrowseMode() {
  // The master is about to post, cancel or otherwise settle its record, so the detail settles its
  // own edit first.
  if (detail_ != nullptr && detail_->Active()) detail_->CheckBrowseMode();
}

}  // namespace dv
