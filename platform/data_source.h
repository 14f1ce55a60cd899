// Data sources and data links, in the manner of the class library: a data source points at a
// dataset; data links attach to a data source and hear what happens to its dataset (opened or
// closed, scrolled, a record or a field changed, a post is due).
//
//   TDataSource source;  source.SetDataSet(&master);
//   TMasterDataLink link(&detail);  link.SetDataSource(&source);  link.SetFieldNames(u"id");
//   link.OnMasterChange = [&] { ... };   // the master moved or its link fields changed
//
// A dataset, its data sources and their links belong to one thread. Destroying any of them
// detaches it from the others.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/component.h"
#include "platform/dataset.h"

namespace dv {

class TDataLink;

class TDataSource : public TComponent {
 public:
  explicit TDataSource(TComponent* owner = nullptr);
  ~TDataSource() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TDataSet* DataSet() const { return dataset_; }
  // Detaches from the old dataset and attaches to the new one; the links hear of the change.
  void SetDataSet(TDataSet* value);
  // The dataset's state; dsInactive without an active dataset.
  TDataSetState State() const;
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);

  // Passes the event to every link (called by the dataset).
  void NotifyLinks(TDataEvent event, std::intptr_t info);

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  friend class TDataLink;
  friend class TDataSet;
  // The dataset is being destroyed: the links go inactive.
  void DataSetGone();
  TDataSet* dataset_ = nullptr;    // not owned
  std::vector<TDataLink*> links_;  // not owned; each removes itself
  bool enabled_ = true;
};

class TDataLink {
 public:
  TDataLink() = default;
  virtual ~TDataLink();
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSource* DataSource() const { return data_source_; }
  void SetDataSource(TDataSource* value);
  // The data source's dataset; nullptr without one.
  TDataSet* DataSet() const;
  // An enabled data source with an active dataset.
  bool Active() const { return active_; }
  // The dataset is in dsEdit or dsInsert.
  bool Editing() const { return editing_; }

  // Called by the data source.
  void DataEvent(TDataEvent event, std::intptr_t info);

 protected:
  virtual void ActiveChanged() {}
  virtual void EditingChanged() {}
  // field: the field whose value changed; nullptr for the whole record.
  virtual void RecordChanged(TField* field) { (void)field; }
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  virtual void DataSetScrolled() { DataSetChanged(); }
  virtual void LayoutChanged() { DataSetChanged(); }
  virtual void CheckBrowseMode() {}
  virtual void UpdateData() {}

 private:
  friend class TDataSource;
  void UpdateState();

  TDataSource* data_source_ = nullptr;  // not owned
  bool active_ = false;
  bool editing_ = false;
};

// The link of a detail dataset to its master: the master's fields named by FieldNames;
// OnMasterChange when the master moves or one of those fields changes, OnMasterDisable when
// the master closes or the link loses its fields.
class TMasterDataLink : public TDataLink {
 public:
  explicit TMasterDataLink(TDataSet* detail) : detail_(detail) {}

  TDataSet* Detail() const { return detail_; }
  const std::u16string& FieldNames() const { return field_names_; }
  // Names separated by ";"; the fields are looked up again.
  void SetFieldNames(std::u16string_view value);
  // The master's fields found for FieldNames (an unknown name raises EDatabaseError "Field
  // '%s' not found" from the master).
  const std::vector<TDataSetField*>& Fields() const { return fields_; }

  std::function<void()> OnMasterChange;
  std::function<void()> OnMasterDisable;

 protected:
  void ActiveChanged() override;
  void RecordChanged(TField* field) override;
  void LayoutChanged() override { ActiveChanged(); }
  void CheckBrowseMode() override;

 private:
  TDataSet* detail_;  // not owned
  std::u16string field_names_;
  std::vector<TDataSetField*> fields_;
};

}  // namespace dv
