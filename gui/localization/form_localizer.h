// The form localizer: translates one form or frame of the desktop program from its section of
// the active language file, keeps the built-in texts so that switching back to no language
// restores them, and can write the form's current texts into the section (which is how
// language files are made).
//
// Forms, frames and owners. Qt has no owners; the localizer walks the parent chain and counts
// only forms and frames:
//  - a form is a top-level widget (QWidget::isWindow(), popups and tool tips excepted);
//  - a frame is a widget with the dynamic property `dvFrame` = true;
//  - the owner of an object is the nearest form or frame above it; a form has no owner.
// The components a form or frame owns are the named objects (objectName not empty and not
// Qt's own "qt_..." names) it owns, in the order of a depth-first walk of its children. Every
// object that the language files address carries its name as objectName.
//
// Entry keys: component path + "." + property path. The component path is the chain of names
// from the form (excluded) down to the component: `bOK` for a button of the form,
// `frmSSH.laHost` for a label of the frame frmSSH embedded in the form; the form's own
// properties use the bare property path (`Caption`). A frame's own localizer uses the frame's
// name as its section, so both [fmMain] frmSSH.laHost.Caption and [frmSSH] laHost.Caption
// address the same label.
//
// Columns of a QTreeWidget or QTableWidget are components too when the widget names them in
// the dynamic property `dvColumnNames` (a QStringList, one name per column, "" for none): the
// key `tlAvailLangsName.Caption.Text` addresses the header text of that column.
//
// Property paths (only those in PropNames are localized and saved):
//  - "Caption": a form's window title; text() of labels, buttons, check boxes, radio buttons
//    and actions; title() of group boxes and menus; the tab text of a QTabWidget page and the
//    item text of a QToolBox page; any other widget's windowTitle (a page of a stacked
//    dialog keeps its category caption there); the header text of a named column.
//  - "Caption.Text": the header text of a named column.
//  - "Hint": toolTip() of a widget or action.
//  - "Items": the comma text of the item texts of a QComboBox or QListWidget (setting it
//    replaces the items; a combo box with as many items keeps its items and their data and
//    only takes the texts), of a QTreeWidget the node texts (GetTreeNodesText).
//  - "Columns.Caption": a collection path: the comma text of the header texts of a tree or
//    table widget, set column by column.
//  - "Font.Name": the font family.
//  - any other name: the Qt property of that name (or with its first letter in lower case,
//    "Text" -> "text") when it holds a QString (its text) or a QStringList (its comma text).
// Character sets have no meaning for Qt's Unicode fonts: a language's FontCharSet is read and
// not applied; its BiDiMode sets the layout direction of the form (right-to-left for every
// mode but bdLeftToRight).
//
// Lifetime: the localizer is a QObject child of its form (deleted with it). Create it at the
// end of the form's constructor, after every control exists and is named; assigning Source
// registers it and, with a language active, captures the built-in texts and localizes at
// once. One localizer per form or frame.
//
// Threads: GUI thread only.
#pragma once

#include <QObject>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include "baseapp/custom_localizer.h"
#include "platform/small_set.h"
#include "platform/string_list.h"

class QTreeWidget;
class QWidget;

namespace dv {

enum class TZanvoSaveOption { soSaveEmpty, soIgnoreDependencyIfEmpty, soIncludeFrames };
using enum TZanvoSaveOption;
using TZanvoSaveOptions = TSmallSet<TZanvoSaveOption, unsigned char, 3>;

// The comma text of the texts of the tree's nodes in node order (depth first, parents before
// their children).
std::string GetTreeNodesText(const QTreeWidget* tree);
// Gives the nodes, in node order, the texts of the comma text, as far as both reach.
void SetTreeNodesText(QTreeWidget* tree, const std::string& comma_text);

// Whether the object is a form or a frame in the sense above, and its owner (nullptr for a
// form or an object with neither above it).
bool IsLocalizerForm(const QObject* object);
bool IsLocalizerFrame(const QObject* object);
QWidget* LocalizerOwnerOf(const QObject* object);

class TZanvoFormLocalizer : public QObject, public TZanvoCustomLocalizer {
  Q_OBJECT

 public:
  // (Sender, object, property path, var value, var allow)
  using TZanvoPropProcessingEvent =
      std::function<void(TZanvoFormLocalizer* sender, QObject* obj, const std::string& prop_name,
                         std::string& new_value, bool& allow)>;
  // (Sender, object, property path, value)
  using TZanvoPropProcessedEvent =
      std::function<void(TZanvoFormLocalizer* sender, QObject* obj, const std::string& prop_name,
                         const std::string& value)>;
  // (Sender, var section)
  using TZanvoPropBeforeLocalize =
      std::function<void(TZanvoFormLocalizer* sender, std::string& section)>;

  // form: the form or frame it translates. Raises EZanvoLocalError "Owner is not specified!"
  // for nullptr and "'%s' already contains instance of %s class!" when form has a localizer.
  explicit TZanvoFormLocalizer(QWidget* form);
  ~TZanvoFormLocalizer() override;

  QWidget* Form() const { return form_; }

  const TStringList& Dependencies() const { return *dependencies_; }
  void SetDependencies(const TStringList& value);  // then localizes again
  const TStringList& Excluded() const { return *excluded_; }
  void SetExcluded(const TStringList& value);  // then localizes again
  void SetExcluded(std::initializer_list<const char*> names);
  // Lines Key=Value (encoded) of the built-in texts replaced by the active language.
  const TStringList& Originals() const { return *originals_; }
  void SetOriginals(const TStringList& value);
  const TStringList& PropNames() const { return *prop_names_; }
  // With a language active, restores the built-in texts of names that leave the list and
  // captures those of names that join it.
  void SetPropNames(const TStringList& value);
  void SetPropNames(std::initializer_list<const char*> names);
  TZanvoSaveOptions SaveOptions() const { return save_options_; }
  void SetSaveOptions(TZanvoSaveOptions value) { save_options_ = value; }

  // Section := the form's name (OnBeforeLocalize may change it); LocalizeSection.
  void Localize() override;
  // The base's erase (ClearBeforeSave), then SaveSection(the form's name).
  void Save() override;
  // Captures the built-in texts when the first language comes.
  void LanguageChanging(int new_index, bool& allow) override;
  // Restores the built-in texts when the source went back to no language.
  void LanguageChanged() override;
  // Drops the entries of form's section that address no component of the form (or an
  // excluded one), in every language of the source; the active language is restored.
  virtual void RemoveStaleEntries(QWidget* form);

  // Applies the section of the active language to the form; with no language, the built-in
  // texts. A key the section lacks gets its built-in text back. A failing entry raises
  // EZanvoLocalError "<key>:\r\n<message>"; the entries before it stay applied.
  virtual void LocalizeSection(const std::string& section);
  // Writes the form's texts into the section of the active language.
  virtual void SaveSection(const std::string& section);

  // Besides the base's: PropNames, Originals, Dependencies, Excluded, SaveOptions and the
  // property events.
  void Assign(const TPersistent& source) override;

  TZanvoPropProcessingEvent OnPropertyLocalizing;
  TZanvoPropProcessedEvent OnPropertyLocalized;
  TZanvoPropProcessingEvent OnPropertySaving;
  TZanvoPropProcessedEvent OnPropertySaved;
  TZanvoPropBeforeLocalize OnBeforeLocalize;

 protected:
  virtual void DoPropertyLocalizing(QObject* obj, const std::string& prop_name, std::string& value,
                                    bool& allow);
  virtual void DoPropertyLocalized(QObject* obj, const std::string& prop_name,
                                   const std::string& value);
  virtual void DoPropertySaving(QObject* obj, const std::string& prop_name, std::string& value,
                                bool& allow);
  virtual void DoPropertySaved(QObject* obj, const std::string& prop_name,
                               const std::string& value);

 private:
  struct Impl;
  friend struct Impl;

  void StoreOriginals();
  void RestoreOriginals();
  // Applies the Originals lines whose property path is in names; removes applied lines when
  // remove is set.
  void ApplyOriginals(const TStringList& names, bool remove);

  QWidget* form_;
  bool destroying_ = false;
  // Originals hold the built-in texts (taken when the first language came, until restored).
  bool originals_taken_ = false;
  std::unique_ptr<TStringList> dependencies_;
  std::unique_ptr<TStringList> excluded_;
  std::unique_ptr<TStringList> originals_;
  std::unique_ptr<TStringList> prop_names_;
  TZanvoSaveOptions save_options_;
};

// Gives form its localizer with the program's language source (GetLangSource()) and the
// given property names (none: Caption and Hint); returns it. Call it last in the form's
// constructor.
TZanvoFormLocalizer* AttachFormLocalizer(QWidget* form,
                                         std::initializer_list<const char*> prop_names = {});

}  // namespace dv
