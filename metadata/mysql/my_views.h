// The views of a MySQL database (servers from 5.0.1): each view's CREATE statement as the server
// shows it (SHOW CREATE VIEW) or as edited, its columns (SHOW FULL COLUMNS), its CREATE, CREATE
// OR REPLACE and DROP VIEW texts, and the objects it uses and that use it.
//
// A view read from the server keeps the server's statement whole (definer, ALGORITHM, SQL
// SECURITY, column list and CHECK OPTION), so that its CREATE text re-creates the same view.
// Once the view is edited (or renamed), ViewText is what is written.
//
// The list (TMyViews, owned by the database) is read from SHOW FULL TABLES. A view whose
// definition or columns the account may not read (missing rights, a view left invalid by a
// dropped table or definer) stays in the list without them instead of failing the whole list:
// its name is known, its text or columns are not, and a view without text writes no CREATE
// statement. A single view's own refresh raises those errors as the server reports them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "metadata/mysql/my_fields.h"
#include "metadata/mysql/my_meta_item.h"

namespace dv {

// Servers from 5.0.1 hold views; from 5.0.2 SHOW FULL TABLES tells them from tables.
inline constexpr std::int32_t kMyViewsFrom = 50001;
inline constexpr std::int32_t kMyFullTablesFrom = 50002;

// Whether a server error number says that the account may not read a view's definition or
// columns, or that the view is left invalid (its tables, columns, functions or definer gone).
bool IsMyUnreadableViewError(int error_code);

class TMyView : public TMyMetaItem {
 public:
  explicit TMyView(TMetaNamedItemCollection* collection = nullptr);
  ~TMyView() override;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // The view's CREATE statement as edited or as last read.
  const std::string& ViewText() const { return view_text_; }
  // Stores a different text and logs "changed" (the view is then written from it).
  void SetViewText(const std::string& value);
  TMyFields& Fields() const { return *fields_; }

  // Copies ViewText and the columns, then the item's own assignment.
  void Assign(const TPersistent& source) override;
  // The inherited rename, then (unless loading) the name after VIEW in ViewText replaced.
  void SetName(const std::string& value) override;
  // The server's statement (unless the view is modified: ViewText) with CR LF line ends and ";";
  // empty for a view whose text is not known.
  std::string GetCreateSQL() override;
  // Drop, create, CREATE OR REPLACE, or create under the new name and drop the old one.
  std::string GetApplySQL() override;
  // The CREATE statement, then the columns (SHOW FULL COLUMNS); EMySQLMetaRefreshFail when the
  // server holds no such view, server errors as raised.
  void DoRefresh() override;
  // "DROP VIEW name;" for Name, or the view's own name when Name is empty.
  std::string GetDropSQL(const std::string& name) override;
  std::string GetDropIfExistsSQL(const std::string& name) override;
  // The CREATE OR REPLACE script; the change log is empty afterwards.
  std::string GetModifySQL() override;
  // SHOW CREATE VIEW: name, ViewText and CreateDefinition from the server.
  void DoLoadDefinition() override;
  // used_objects: the tables, views, procedures and functions the view's text refers to (each
  // once per reference). dependent_objects: the views, functions and procedures of the
  // database whose texts refer to this view (each read again first); those whose texts cannot
  // be read are named by UnreadDependents. Records are TMyDepInfo, owned by the caller.
  // Nothing without a database; refresh is not used.
  void GetDependencies(TStringList* dependent_objects, TStringList* used_objects,
                       bool refresh) override;

  // The refresh of a list: as DoRefresh inside Refresh, but a definition the account may not
  // read leaves the view without texts, and columns it may not read leave it without columns
  // (IsMyUnreadableViewError); other errors pass on.
  void RefreshReadable();

 private:
  std::string view_text_;
  std::unique_ptr<TMyFields> fields_;
  bool tolerate_unreadable_ = false;
};

class TMyViews : public TMyMetaItemsCollection {
 public:
  explicit TMyViews(TObject* owner, bool no_auto_refresh = false);

  std::int32_t GetObjectType() const override { return 6; }
  TMyView* GetItem(int index) const {
    return static_cast<TMyView*>(TMyMetaItemsCollection::GetItem(index));
  }
  TMyView* AddItem() override { return static_cast<TMyView*>(TMyMetaItemsCollection::AddItem()); }
  TMyView* FindByName(const std::string& name, const std::string& qualifier = {}) {
    return dynamic_cast<TMyView*>(TMyMetaItemsCollection::FindByName(name, qualifier));
  }

  // The views with their definitions and columns.
  void DoRefreshList() override;
  // The view names.
  void DoRefreshListFull() override;

 private:
  void ReadViews(bool names_only);
};

// Adds to dependent_objects a record (TMyDepInfo of the given kind, owned by the caller) for
// every item of items whose CREATE text refers to the view, and to unread (when given) one for
// every item whose text cannot be read (ScanMyDependencies: whether it refers to the view is
// not known). Each item other than the view is read again first unless it holds unapplied
// changes (an item the server no longer holds, or a view the account may not read, is scanned
// as it is).
void FindMyViewDependents(TStringList* dependent_objects, TMyMetaItemsCollection& items,
                          std::uint8_t kind, const TMyMetaItem& view, TMyDatabase& database,
                          std::vector<TMyUnreadObject>* unread = nullptr);

// The CREATE text with " OR REPLACE " after its first keyword CREATE, unless OR REPLACE follows
// it already; a text without CREATE, or one the tokenizer cannot read, comes back unchanged.
std::string MyAddOrReplace(const std::string& text);

// The text with the backquotes taken off each identifier that stays one name without them (a
// plain word, no keyword, no character outside the Basic Multilingual Plane); names that need
// their quotes (blanks, symbols, keywords, a host "%") keep them.
std::string DequoteMyPlainIdentifiers(const std::string& text);

}  // namespace dv
