// The form localizer over Qt widgets: owners found on the parent chain, property paths mapped
// onto Qt's texts, the built-in texts kept in Originals.
#include "gui/localization/form_localizer.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMetaProperty>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBox>
#include <QTreeWidget>
#include <QWidget>
#include <optional>
#include <set>
#include <vector>

#include "baseapp/lang_strings.h"
#include "baseapp/language_codec.h"
#include "gui/dialogs/message_dialogs.h"
#include "gui/qt_text.h"
#include "platform/format.h"
#include "platform/text_conv.h"

namespace dv {

namespace {

constexpr const char* kNoOwner = "Owner is not specified!";
// The two places take the form's object name and the class name, in that order.
constexpr const char* kSecondInstance = "'%s' already contains instance of %s class!";
constexpr const char* kClassName = "TZanvoFormLocalizer";


std::string FromQ(const QString& text) {
  return text.toStdString();
}

std::string NameOf(const QObject* object) {
  return object ? FromQ(object->objectName()) : std::string();
}

// Qt names some of its own inner widgets with the prefix "qt_", such as the viewport of a scroll
// area. They are not listed as components, though CollectOwned still looks inside them.
bool IsComponentName(const QString& name) {
  return !name.isEmpty() && !name.startsWith(QLatin1String("qt_"));
}

// A component of a form: an object, or a named column of a tree or table widget.
struct Target {
  QObject* object = nullptr;
  // -1 means the object itself. From 0 on it is a column of the tree or table widget in object,
  // which has no QObject of its own and so needs the pair.
  int column = -1;
  explicit operator bool() const { return object != nullptr; }
  bool operator==(const Target&) const = default;
};

// Column names come from the dynamic property "dvColumnNames", a string list in which the position
// is the column number. An empty entry leaves its column unnamed, and a widget without the
// property has no named columns.
QStringList ColumnNames(const QObject* object) {
  if (!qobject_cast<const QTreeWidget*>(object) && !qobject_cast<const QTableWidget*>(object))
    return {};
  return object->property("dvColumnNames").toStringList();
}

std::string TargetName(const Target& target) {
  if (target.column >= 0) {
    const QStringList names = ColumnNames(target.object);
    // The name list may be shorter than the column number asked for; such a column has no name.
    return target.column < names.size() ? FromQ(names[target.column]) : std::string();
  }
  return NameOf(target.object);
}

// The header texts of a tree or table widget.
int HeaderCount(QObject* object) {
  if (auto* tree = qobject_cast<QTreeWidget*>(object)) return tree->columnCount();
  if (auto* table = qobject_cast<QTableWidget*>(object)) return table->columnCount();
  return 0;
}

std::optional<QString> HeaderText(QObject* object, int column) {
  // HeaderCount gives 0 for other kinds of object, so past this check an object that is not a tree
  // must be a table, and the cast below cannot fail.
  if (column < 0 || column >= HeaderCount(object)) return std::nullopt;
  if (auto* tree = qobject_cast<QTreeWidget*>(object)) return tree->headerItem()->text(column);
  auto* table = qobject_cast<QTableWidget*>(object);
  const QTableWidgetItem* item = table->horizontalHeaderItem(column);
  // A table column may have no header item. The column still exists, so it gives an empty text and
  // not nullopt, which stands for an unknown column.
  return item ? item->text() : QString();
}

void SetHeaderText(QObject* object, int column, const QString& text) {
  if (column < 0 || column >= HeaderCount(object)) return;
  if (auto* tree = qobject_cast<QTreeWidget*>(object)) {
    tree->headerItem()->setText(column, text);
    return;
  }
  auto* table = qobject_cast<QTableWidget*>(object);
  // Reuses the header item when there is one, which keeps its font and alignment. A new item
  // passes into the table's ownership.
  if (QTableWidgetItem* item = table->horizontalHeaderItem(column))
    item->setText(text);
  else
    table->setHorizontalHeaderItem(column, new QTableWidgetItem(text));
}

// Packs a list of texts into the single string that an entry can hold. FromCommaText is its
// counterpart, so both must go through the same TStringList format.
std::string ToCommaText(const QStringList& texts) {
  TStringList list;
  for (const QString& text : texts) list.Add(FromQ(text));
  return list.CommaText();
}

QStringList FromCommaText(const std::string& comma_text) {
  TStringList list;
  list.SetCommaText(comma_text);
  QStringList texts;
  for (int i = 0; i < list.Count(); ++i) texts << ToQ(list[i]);
  return texts;
}

// The page index of a widget in a tab widget or tool box it is a page of, with the container.
QTabWidget* TabWidgetOfPage(QWidget* widget, int& index) {
  // QTabWidget keeps its pages in an inner QStackedWidget, so a page's grandparent is the tab
  // widget. A control deeper inside a page has another parent and gives null, with index -1.
  auto* stack = qobject_cast<QStackedWidget*>(widget->parentWidget());
  auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
  index = tabs ? tabs->indexOf(widget) : -1;
  return index >= 0 ? tabs : nullptr;
}

QToolBox* ToolBoxOfPage(QWidget* widget, int& index) {
  // A tool box wraps each page in a scroll area: page -> viewport -> scroll area -> tool box.
  for (QWidget* p = widget->parentWidget(); p; p = p->parentWidget()) {
    if (auto* box = qobject_cast<QToolBox*>(p)) {
      // Only the page itself has an index. A control inside a page also reaches the box on this
      // walk, but indexOf gives -1 for it and the result is null.
      index = box->indexOf(widget);
      return index >= 0 ? box : nullptr;
    }
    // A form or frame on the way ends the search, so a widget inside it is not taken for a page of
    // a tool box further out.
    if (IsLocalizerForm(p) || IsLocalizerFrame(p)) break;
  }
  index = -1;
  return nullptr;
}

// A Qt property of the object by the path's name, or with its first letter in lower case.
QMetaProperty FindQtProperty(const QObject* object, const std::string& name) {
  const QMetaObject* meta = object->metaObject();
  // The exact name is tried first, then the lowered one: "PlaceholderText" is not found as it
  // stands and is looked up again as "placeholderText". Without a match the returned property is
  // invalid, which the callers test.
  int index = meta->indexOfProperty(name.c_str());
  if (index < 0 && !name.empty()) {
    std::string lowered = name;
    lowered[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(lowered[0])));
    index = meta->indexOfProperty(lowered.c_str());
  }
  return index >= 0 ? meta->property(index) : QMetaProperty();
}

// ---- the text of a property path, and setting it -------------------------------------------

// The texts of the property path: a single text (text) or a list (is_list, comma text); an
// unknown path gives nothing.
std::optional<std::string> GetPropertyText(const Target& target, const std::string& path) {
  QObject* object = target.object;
  if (!object) return std::nullopt;
  // A column has a caption and nothing else, so the other paths give nullopt and are ignored when
  // saving and setting.
  if (target.column >= 0) {
    if (path == "Caption" || path == "Caption.Text") {
      if (auto text = HeaderText(object, target.column)) return FromQ(*text);
    }
    return std::nullopt;
  }
  auto* widget = qobject_cast<QWidget*>(object);
  if (path == "Caption") {
    // An action is no QWidget, so it is handled before the check that turns away other objects
    // without a widget.
    if (auto* action = qobject_cast<QAction*>(object)) return FromQ(action->text());
    if (!widget) return std::nullopt;
    if (auto* menu = qobject_cast<QMenu*>(widget)) return FromQ(menu->title());
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) return FromQ(button->text());
    if (auto* label = qobject_cast<QLabel*>(widget)) return FromQ(label->text());
    if (auto* group = qobject_cast<QGroupBox*>(widget)) return FromQ(group->title());
    // Being a page of a tab widget or tool box comes after the tests for the widget's own text, so
    // a label used as a page gives its label text and not the tab's. The window title is the last
    // resort.
    int index = -1;
    if (QTabWidget* tabs = TabWidgetOfPage(widget, index)) return FromQ(tabs->tabText(index));
    if (QToolBox* box = ToolBoxOfPage(widget, index)) return FromQ(box->itemText(index));
    return FromQ(widget->windowTitle());
  }
  if (path == "Hint") {
    if (auto* action = qobject_cast<QAction*>(object)) return FromQ(action->toolTip());
    if (widget) return FromQ(widget->toolTip());
    return std::nullopt;
  }
  if (path == "Items") {
    if (auto* combo = qobject_cast<QComboBox*>(object)) {
      QStringList texts;
      for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
      return ToCommaText(texts);
    }
    if (auto* list = qobject_cast<QListWidget*>(object)) {
      QStringList texts;
      for (int i = 0; i < list->count(); ++i) texts << list->item(i)->text();
      return ToCommaText(texts);
    }
    // An object that is none of the three kinds falls through to the general lookup at the end,
    // which finds a Qt property called "Items" or "items" if it has one.
    if (auto* tree = qobject_cast<QTreeWidget*>(object)) return GetTreeNodesText(tree);
  }
  if (path == "Columns.Caption") {
    const int count = HeaderCount(object);
    // Tells a tree or table with no columns, which gives an empty list, from an object that has no
    // columns to speak of, which gives nothing.
    if (count == 0 && !qobject_cast<QTreeWidget*>(object) && !qobject_cast<QTableWidget*>(object))
      return std::nullopt;
    QStringList texts;
    for (int i = 0; i < count; ++i) texts << HeaderText(object, i).value_or(QString());
    return ToCommaText(texts);
  }
  if (path == "Font.Name") {
    if (widget) return FromQ(widget->font().family());
    return std::nullopt;
  }
  // The dotted paths known here are handled above. Others are not followed, since FindQtProperty
  // looks for one plain name on the object itself.
  if (path.find('.') != std::string::npos) return std::nullopt;
  const QMetaProperty property = FindQtProperty(object, path);
  if (!property.isValid()) return std::nullopt;
  const int type = property.metaType().id();
  if (type == QMetaType::QString) return FromQ(property.read(object).toString());
  if (type == QMetaType::QStringList) return ToCommaText(property.read(object).toStringList());
  return std::nullopt;
}

void SetItemsText(QObject* object, const std::string& value) {
  const QStringList texts = FromCommaText(value);
  if (auto* combo = qobject_cast<QComboBox*>(object)) {
    // With the same number of items the texts are changed in place, so the current index and the
    // items' data stay. With another number the combo box is filled anew and loses both.
    if (combo->count() == texts.size()) {
      for (int i = 0; i < texts.size(); ++i) combo->setItemText(i, texts[i]);
    } else {
      combo->clear();
      combo->addItems(texts);
    }
  } else if (auto* list = qobject_cast<QListWidget*>(object)) {
    list->clear();
    list->addItems(texts);
  } else if (auto* tree = qobject_cast<QTreeWidget*>(object)) {
    // A tree keeps its nodes and takes only new texts, since a flat list of texts cannot say how
    // nodes nest.
    SetTreeNodesText(tree, value);
  }
}

// Sets the property path's text; without save_empty a text that is empty now is left alone
// (string lists are replaced whatever they hold).
void SetPropertyText(const Target& target, const std::string& path, const std::string& value,
                     bool save_empty) {
  QObject* object = target.object;
  // Reading first tests whether the target has this property at all: nullopt ends the call. The
  // code below relies on it, for instance when it uses widget for "Font.Name" without a null
  // check.
  const std::optional<std::string> current = GetPropertyText(target, path);
  if (!current) return;
  if (path == "Items") {
    SetItemsText(object, value);
    return;
  }
  if (path == "Columns.Caption") {
    const QStringList texts = FromCommaText(value);
    // The shorter side decides: 3 texts for 5 columns set the first 3, and texts beyond the last
    // column are dropped.
    const int count = std::min<int>(static_cast<int>(texts.size()), HeaderCount(object));
    for (int i = 0; i < count; ++i) {
      if (!save_empty && HeaderText(object, i).value_or(QString()).isEmpty()) continue;
      SetHeaderText(object, i, texts[i]);
    }
    return;
  }
  // Looks up a Qt property for plain names only. "Caption" and "Hint" have meanings of their own
  // here, and a column has no Qt properties, so these leave the property invalid.
  const QMetaProperty property = target.column < 0 && path.find('.') == std::string::npos &&
                                         path != "Caption" && path != "Hint"
                                     ? FindQtProperty(object, path)
                                     : QMetaProperty();
  if (property.isValid() && property.metaType().id() == QMetaType::QStringList) {
    property.write(object, FromCommaText(value));
    return;
  }
  // Without save_empty a control that shows nothing keeps showing nothing. SaveComponentProperties
  // follows the same setting and leaves blank texts out.
  if (!save_empty && current->empty()) return;
  const QString text = ToQ(value);
  if (target.column >= 0) {
    SetHeaderText(object, target.column, text);
    return;
  }
  auto* widget = qobject_cast<QWidget*>(object);
  // The order of the casts must match the "Caption" part of GetPropertyText, so that a text is
  // written to the place it was read from. Otherwise putting a built-in text back would change
  // another text.
  if (path == "Caption") {
    if (auto* action = qobject_cast<QAction*>(object)) {
      action->setText(text);
      return;
    }
    if (auto* menu = qobject_cast<QMenu*>(widget)) {
      menu->setTitle(text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      button->setText(text);
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
      label->setText(text);
    } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
      group->setTitle(text);
    } else {
      int index = -1;
      if (QTabWidget* tabs = TabWidgetOfPage(widget, index))
        tabs->setTabText(index, text);
      else if (QToolBox* box = ToolBoxOfPage(widget, index))
        box->setItemText(index, text);
      else
        widget->setWindowTitle(text);
    }
    return;
  }
  if (path == "Hint") {
    if (auto* action = qobject_cast<QAction*>(object))
      action->setToolTip(text);
    else if (widget)
      widget->setToolTip(text);
    return;
  }
  if (path == "Font.Name") {
    QFont font = widget->font();
    font.setFamily(text);
    widget->setFont(font);
    return;
  }
  if (property.isValid() && property.isWritable()) property.write(object, text);
}

// ---- owners -------------------------------------------------------------------------------

bool IsContainer(const Target& target) {
  return target.column < 0 && (IsLocalizerForm(target.object) || IsLocalizerFrame(target.object));
}

// Walks the children depth first and appends to out, so a parent stands before what lies inside it
// and a widget before its named columns.
void CollectOwned(QObject* node, std::vector<Target>& out) {
  for (QObject* child : node->children()) {
    // A window with its own title is a form of its own, even as a child of this one, and its
    // controls belong to it.
    if (IsLocalizerForm(child)) continue;
    // An unnamed child cannot be addressed by a key and is left out, but the walk goes on below
    // it: a named label in an unnamed panel still belongs to the form.
    if (IsComponentName(child->objectName())) out.push_back({child, -1});
    const QStringList columns = ColumnNames(child);
    for (int i = 0; i < columns.size(); ++i)
      if (!columns[i].isEmpty()) out.push_back({child, i});
    if (IsLocalizerFrame(child)) continue;  // the frame owns what lies inside it
    CollectOwned(child, out);
  }
}

// The components a form or frame owns, in ownership order; none for anything else.
std::vector<Target> OwnedComponents(const Target& container) {
  std::vector<Target> out;
  // Anything but a form or frame owns nothing, and that is how FindEntryComponent notices that a
  // name after a plain control must be part of a property path.
  if (IsContainer(container)) CollectOwned(container.object, out);
  return out;
}

Target FindOwned(const Target& container, const std::string& name) {
  const QString wanted = ToQ(name);
  for (const Target& target : OwnedComponents(container))
    if (ToQ(TargetName(target)).compare(wanted, Qt::CaseInsensitive) == 0) return target;
  return {};
}

// The names from root (excluded) down to the target joined with "."; root's name for root;
// empty when root is not above it or a name on the way is missing.
std::string ComponentPath(const Target& target, const QWidget* root) {
  if (target.column < 0 && target.object == root) return NameOf(root);
  std::string path = TargetName(target);
  if (path.empty()) return {};
  const QObject* owner = LocalizerOwnerOf(target.object);
  if (target.column >= 0 && IsContainer({target.object, -1})) owner = target.object;
  // Climbs from owner to owner and puts each name in front. A label laName in a frame frTop gives
  // "frTop.laName"; plain panels in between do not appear, and neither does the root's name.
  while (owner != root) {
    if (!owner || owner->objectName().isEmpty()) return {};
    path = NameOf(owner) + "." + path;
    owner = LocalizerOwnerOf(owner);
  }
  return path;
}

std::string EntryKey(const Target& target, const QWidget* root, const std::string& prop_path) {
  // The form's own properties have no prefix: its title is "Caption", while that of a button
  // bClose is "bClose.Caption". An empty result means that the component cannot be addressed, and
  // the caller skips it.
  if (target.column < 0 && target.object == root) return prop_path;
  const std::string path = ComponentPath(target, root);
  return path.empty() ? std::string() : path + "." + prop_path;
}

bool Contains(const TStringList& list, const std::string& text) {
  return list.IndexOf(text) >= 0;
}

// The object that a component-valued property holds (a label's FocusControl is its buddy).
QObject* ComponentProperty(QObject* object, const std::string& name) {
  if (auto* label = qobject_cast<QLabel*>(object); label && name == "FocusControl")
    return label->buddy();
  const QMetaProperty property = FindQtProperty(object, name);
  if (!property.isValid()) return nullptr;
  const QVariant value = property.read(object);
  // A property of another kind, such as a number or a font, gives null, which ends the caller's
  // walk along the path.
  return value.canConvert<QObject*>() ? value.value<QObject*>() : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

std::string GetTreeNodesText(const QTreeWidget* tree) {
  QStringList texts;
  if (tree) {
    // The iterator visits each node before its children, at all depths, and only column 0 is
    // taken. The cast is needed because the iterator wants a non-const tree; nothing is changed
    // through it.
    for (QTreeWidgetItemIterator it(const_cast<QTreeWidget*>(tree)); *it; ++it)
      texts << (*it)->text(0);
  }
  return ToCommaText(texts);
}

void SetTreeNodesText(QTreeWidget* tree, const std::string& comma_text) {
  if (!tree) return;
  const QStringList texts = FromCommaText(comma_text);
  // The state found here is put back at the end, so a tree whose painting the caller had already
  // switched off stays that way.
  const bool updates = tree->updatesEnabled();
  tree->setUpdatesEnabled(false);
  int i = 0;
  // Pairs texts and nodes in the order GetTreeNodesText reads them. Nodes beyond the last text
  // keep theirs, and surplus texts are dropped.
  for (QTreeWidgetItemIterator it(tree); *it && i < texts.size(); ++it, ++i)
    (*it)->setText(0, texts[i]);
  tree->setUpdatesEnabled(updates);
}

bool IsLocalizerForm(const QObject* object) {
  const auto* widget = qobject_cast<const QWidget*>(object);
  if (!widget || !widget->isWindow()) return false;
  const Qt::WindowType type = widget->windowType();
  // Menus and tool tips are windows to Qt too. Leaving them out makes a QMenu a component of its
  // form, with its title as the caption, and not a form by itself.
  return type != Qt::Popup && type != Qt::ToolTip;
}

bool IsLocalizerFrame(const QObject* object) {
  // A frame is a widget marked by the dynamic property "dvFrame". It gets a level of its own in
  // the keys, so two frames may hold controls of the same name.
  return object && qobject_cast<const QWidget*>(object) && object->property("dvFrame").toBool();
}

QWidget* LocalizerOwnerOf(const QObject* object) {
  // A form has no owner even when it has a parent widget, which ends the climb in ComponentPath.
  if (!object || IsLocalizerForm(object)) return nullptr;
  for (QObject* p = object->parent(); p; p = p->parent())
    if (IsLocalizerForm(p) || IsLocalizerFrame(p)) return static_cast<QWidget*>(p);
  // No form or frame on the parent chain: the object belongs to nothing that could be localized.
  return nullptr;
}

// ---------------------------------------------------------------------------------------------

struct TZanvoFormLocalizer::Impl {
  // Runs while the QObject base is being built, before the new localizer becomes a child of the
  // form. So a localizer found here is an earlier one, and the throw leaves no half-built second
  // one behind.
  static QWidget* CheckedOwner(QWidget* form) {
    if (!form) throw EZanvoLocalError(kNoOwner);
    for (QObject* child : form->children())
      if (qobject_cast<TZanvoFormLocalizer*>(child))
        throw EZanvoLocalError(Format(kSecondInstance, {NameOf(form), std::string(kClassName)}));
    return form;
  }

  // Resolves an entry key to its component; key becomes the property path.
  static Target FindEntryComponent(const TZanvoFormLocalizer& self, std::string& key) {
    Target current{self.form_, -1};
    // Takes one name off the front per round. "frTop.laName.Caption" finds frTop, then laName
    // inside it, and leaves "Caption" in key. A key without a dot belongs to the form itself.
    for (std::size_t dot = key.find('.'); dot != std::string::npos; dot = key.find('.')) {
      const std::string part = key.substr(0, dot);
      if (Contains(*self.excluded_, part)) return {};
      const Target found = FindOwned(current, part);
      // The part may be the start of a dotted property and not a component. For
      // "laName.Font.Name", laName owns no "Font", so the rest "Font.Name" is accepted if it is
      // one of the property names; otherwise the entry belongs to nothing.
      if (!found) return Contains(*self.prop_names_, key) ? current : Target{};
      current = found;
      key.erase(0, dot + 1);
    }
    return current;
  }

  static void LocalizeProperty(TZanvoFormLocalizer& self, const Target& target,
                               const std::string& path, const TStringList& names,
                               std::string value) {
    // Properties outside names are passed over. The list comes from the caller, since SetPropNames
    // puts back only the ones that leave.
    if (!target || !Contains(names, path)) return;
    bool allow = true;
    // The handler may replace the value or refuse it through allow. The value is this method's own
    // copy, so the caller's list does not change.
    self.DoPropertyLocalizing(target.object, path, value, allow);
    if (!allow) return;
    // A path the control does not know does nothing here, but the handler below is still told.
    SetPropertyText(target, path, value, self.save_options_.Contains(soSaveEmpty));
    self.DoPropertyLocalized(target.object, path, value);
  }

  static void ApplyBiDi(TZanvoFormLocalizer& self, std::uint8_t bidi_mode) {
    // Every mode other than left-to-right lays the form out from right to left.
    self.form_->setLayoutDirection(bidi_mode == bdLeftToRight ? Qt::LeftToRight : Qt::RightToLeft);
  }

  // Writes the listed properties of one component, either into list or into the source. With a
  // list the texts are encoded and no handlers are called; with nullptr they go to the source, and
  // the saving handlers may change or refuse them.
  static void SaveComponentProperties(TZanvoFormLocalizer& self, const Target& component,
                                      TStringList* list, const TStringList& names,
                                      const std::string& section) {
    const bool save_empty = self.save_options_.Contains(soSaveEmpty);
    for (int n = 0; n < names.Count(); ++n) {
      const std::string prop = names[n];
      const std::string value_a = GetPropertyText(component, prop).value_or(std::string());
      // The end of the dependency chain; a chain that loops gives the path itself.
      std::string end = prop;
      // Names seen so far, in upper case, so that a loop is found whatever the case. With
      // Hint=Caption and Caption=Hint the second step meets Hint again, and the property stands
      // for itself.
      std::set<std::string> seen{AsciiUpper(prop)};
      for (int i = self.dependencies_->IndexOfName(end); i >= 0;
           i = self.dependencies_->IndexOfName(end)) {
        const std::string next = self.dependencies_->ValueFromIndex(i);
        if (!seen.insert(AsciiUpper(next)).second) {
          end = prop;
          break;
        }
        end = next;
      }
      Target target = component;
      std::string path = prop;
      if (AsciiUpper(end) != AsciiUpper(prop)) {
        path = end;
        // An end such as "FocusControl.Caption" on a label leads to its buddy: the object becomes
        // the buddy and the path "Caption". A column holds no components, so its object is null
        // from the start and it falls back to its own property.
        QObject* object = component.column < 0 ? component.object : nullptr;
        for (std::size_t dot = path.find('.'); object && dot != std::string::npos;
             dot = path.find('.')) {
          object = ComponentProperty(object, path.substr(0, dot));
          if (object) path.erase(0, dot + 1);
        }
        if (object)
          target = {object, -1};
        else
          path = prop;
      }
      const std::string value_b = GetPropertyText(target, path).value_or(std::string());
      std::string text;
      // Equal texts are kept once, under the dependency's key: when Hint depends on Caption and a
      // button bClose has "Close" for both, the entry is bClose.Caption. Texts that differ keep
      // their own key. Two empty texts count as equal unless soIgnoreDependencyIfEmpty is set.
      const bool use_dependency =
          value_b == value_a && !(value_a.empty() && value_b.empty() && path != prop &&
                                  self.save_options_.Contains(soIgnoreDependencyIfEmpty));
      if (use_dependency) {
        text = value_b;
      } else {
        target = component;
        path = prop;
        text = value_a;
      }
      if (Trim(text).empty() && !save_empty) continue;
      const std::string key = EntryKey(target, self.form_, path);
      // The component or one of its owners has no name, so no key could lead back to it.
      if (key.empty()) continue;
      if (list) {
        // Encoded here and decoded with the same two characters wherever originals_ is read;
        // change both sides together.
        list->SetValue(key, EncodeLngString(text, '"', '#'));
        continue;
      }
      TZanvoCustomLanguageSource* source = self.Source();
      if (!source) continue;
      // The current section is shared state of the source, and handlers run between two writes, so
      // it is set anew before each one. An empty section means the form's name.
      source->SetSection(section.empty() ? NameOf(self.form_) : section);
      bool allow = true;
      self.DoPropertySaving(target.object, path, text, allow);
      if (!allow) break;
      source->WriteValue(key, text);
      self.DoPropertySaved(target.object, path, text);
    }
  }

  // Saves a container and what it owns. own_properties is false for the call on a frame, because
  // the loop has just saved the frame's own properties as one of its container's components.
  static void SaveContainer(TZanvoFormLocalizer& self, const Target& container,
                            const TStringList& names, const std::string& section, TStringList* list,
                            bool own_properties) {
    if (own_properties && !Contains(*self.excluded_, ComponentPath(container, self.form_)))
      SaveComponentProperties(self, container, list, names, section);
    for (const Target& component : OwnedComponents(container)) {
      // Skipping an excluded frame also skips everything inside it, since the call for its
      // contents comes after this.
      if (Contains(*self.excluded_, ComponentPath(component, self.form_))) continue;
      SaveComponentProperties(self, component, list, names, section);
      // A frame's contents are entered only with soIncludeFrames; frames within frames are reached
      // by the same call.
      if (IsLocalizerFrame(component.object) && component.column < 0 &&
          self.save_options_.Contains(soIncludeFrames))
        SaveContainer(self, component, names, section, list, false);
    }
  }
};

TZanvoFormLocalizer::TZanvoFormLocalizer(QWidget* form)
    : QObject(Impl::CheckedOwner(form)),
      TZanvoCustomLocalizer(nullptr),
      form_(form),
      dependencies_(std::make_unique<TStringList>()),
      excluded_(std::make_unique<TStringList>()),
      originals_(std::make_unique<TStringList>()),
      prop_names_(std::make_unique<TStringList>()) {
  prop_names_->Add("Caption");
  prop_names_->Add("Hint");
}

TZanvoFormLocalizer::~TZanvoFormLocalizer() {
  // From here on LocalizeSection returns at once.
  destroying_ = true;
}

void TZanvoFormLocalizer::SetDependencies(const TStringList& value) {
  // A list assigned to itself needs no copying, but the form is localized again in either case.
  if (&value != dependencies_.get()) dependencies_->Assign(value);
  Localize();
}

void TZanvoFormLocalizer::SetExcluded(const TStringList& value) {
  if (&value != excluded_.get()) excluded_->Assign(value);
  Localize();
}

void TZanvoFormLocalizer::SetExcluded(std::initializer_list<const char*> names) {
  TStringList list;
  for (const char* name : names) list.Add(name);
  SetExcluded(list);
}

// Replaces the kept texts without showing them; the form stays as it is.
void TZanvoFormLocalizer::SetOriginals(const TStringList& value) {
  if (&value != originals_.get()) originals_->Assign(value);
}

void TZanvoFormLocalizer::SetPropNames(const TStringList& value) {
  if (&value == prop_names_.get()) return;
  TZanvoCustomLanguageSource* source = Source();
  // Without an active language the form shows its built-in texts, so there is nothing to put back
  // or to keep, and only the list changes.
  if (source && source->ActiveLanguage() >= 0) {
    TStringList leaving;
    TStringList joining;
    for (int i = 0; i < prop_names_->Count(); ++i)
      if (!Contains(value, (*prop_names_)[i])) leaving.Add((*prop_names_)[i]);
    for (int i = 0; i < value.Count(); ++i)
      if (!Contains(*prop_names_, value[i])) joining.Add(value[i]);
    // Properties that leave the list get their built-in texts back and lose their kept entries.
    // This comes before the new list is assigned, because FindEntryComponent still needs the old
    // names to resolve a dotted one such as "Font.Name".
    if (leaving.Count() > 0) ApplyOriginals(leaving, true);
    // Properties that join have not been translated by this localizer, so their present texts are
    // added to originals_ as the built-in ones. Going from Caption, Hint to Caption, Font.Name
    // puts the hints back and keeps the font names.
    if (joining.Count() > 0)
      Impl::SaveContainer(*this, {form_, -1}, joining, NameOf(form_), originals_.get(), true);
  }
  prop_names_->Assign(value);
}

void TZanvoFormLocalizer::SetPropNames(std::initializer_list<const char*> names) {
  TStringList list;
  for (const char* name : names) list.Add(name);
  SetPropNames(list);
}

void TZanvoFormLocalizer::Localize() {
  // Button captions change with the language: message boxes measure them again.
  ResetButtonWidthCache();
  std::string section = NameOf(form_);
  // The handler is called before any text is looked up, with the form's object name as the
  // section.
  if (OnBeforeLocalize) OnBeforeLocalize(this, section);
  LocalizeSection(section);
}

void TZanvoFormLocalizer::LocalizeSection(const std::string& section) {
  if (destroying_) return;
  TZanvoCustomLanguageSource* source = Source();
  // Without a usable language, and that includes an index past the end of the list, the form goes
  // back to left-to-right and its built-in texts.
  if (!source || source->ActiveLanguage() < 0 ||
      source->ActiveLanguage() >= source->Languages().Count()) {
    Impl::ApplyBiDi(*this, bdLeftToRight);
    RestoreOriginals();
    return;
  }
  // The source does not announce its very first language: the built-in texts are taken
  // here when no change announced it.
  if (!originals_taken_) StoreOriginals();
  Impl::ApplyBiDi(*this, source->ActiveSettings().GetBiDiMode());
  source->SetSection(section);
  TStringList entries;
  // The whole section is read before the first text is set, so a handler that moves the source's
  // section cannot disturb the two loops below.
  source->ReadSection(&entries);
  // Texts this language does not translate get their built-in texts back, not the texts of
  // the language shown before.
  for (int i = 0; i < originals_->Count(); ++i) {
    const std::string key = originals_->Names(i);
    if (entries.IndexOfName(key) >= 0) continue;
    std::string path = key;
    const Target target = Impl::FindEntryComponent(*this, path);
    Impl::LocalizeProperty(*this, target, path, *prop_names_,
                           DecodeLngString(originals_->ValueFromIndex(i), '"', '#'));
  }
  for (int i = 0; i < entries.Count(); ++i) {
    const std::string key = entries.Names(i);
    // Only the full key is compared here; FindEntryComponent compares the single names within it.
    if (key.empty() || Contains(*excluded_, key)) continue;
    try {
      std::string path = key;
      const Target target = Impl::FindEntryComponent(*this, path);
      if (!target) continue;
      // A text the walk over the form did not take (a frame's control without
      // soIncludeFrames) is kept before it is replaced, so that it can come back.
      if (originals_->IndexOfName(key) < 0 && Contains(*prop_names_, path)) {
        if (const auto text = GetPropertyText(target, path))
          originals_->Add(key + "=" + EncodeLngString(*text, '"', '#'));
      }
      // Values from the source are passed on as read. Only the ones kept in originals_ need
      // decoding.
      Impl::LocalizeProperty(*this, target, path, *prop_names_, entries.ValueFromIndex(i));
    } catch (const std::exception& e) {
      // The key is put in front of the message to show which entry failed. The entries after it
      // are not applied.
      throw EZanvoLocalError(key + ":\r\n" + e.what());
    }
  }
}

void TZanvoFormLocalizer::Save() {
  TZanvoCustomLocalizer::Save();
  SaveSection(NameOf(form_));
}

void TZanvoFormLocalizer::SaveSection(const std::string& section) {
  TZanvoCustomLanguageSource* source = Source();
  if (!source || source->ActiveLanguage() < 0 || !form_) return;
  // nullptr for the list sends the texts to the source, under the given section.
  Impl::SaveContainer(*this, {form_, -1}, *prop_names_, section, nullptr, true);
}

void TZanvoFormLocalizer::StoreOriginals() {
  if (!form_) return;
  // Takes the form's present texts as the built-in ones, so it must run while no translation is
  // shown. originals_taken_ guards that: the callers skip this once it is set, or a translated
  // text would be kept as built-in.
  originals_->Clear();
  Impl::SaveContainer(*this, {form_, -1}, *prop_names_, NameOf(form_), originals_.get(), true);
  originals_taken_ = true;
}

void TZanvoFormLocalizer::RestoreOriginals() {
  // Puts the texts back and removes them from the list. Clearing the flag makes the next language
  // take them afresh, so texts the program sets in the meantime are picked up.
  ApplyOriginals(*prop_names_, true);
  originals_taken_ = false;
}

void TZanvoFormLocalizer::ApplyOriginals(const TStringList& names, bool remove) {
  if (!form_ || names.Count() == 0) return;
  // The index moves on only when an entry stays, because Delete brings the next one to the same
  // place. Entries whose component cannot be found, or whose property is not in names, stay in the
  // list.
  for (int i = 0; i < originals_->Count();) {
    std::string path = originals_->Names(i);
    const Target target = Impl::FindEntryComponent(*this, path);
    if (target && Contains(names, path)) {
      Impl::LocalizeProperty(*this, target, path, names,
                             DecodeLngString(originals_->ValueFromIndex(i), '"', '#'));
      if (remove) {
        originals_->Delete(i);
        continue;
      }
    }
    ++i;
  }
}

void TZanvoFormLocalizer::LanguageChanging(int new_index, bool& allow) {
  TZanvoCustomLocalizer::LanguageChanging(new_index, allow);
  TZanvoCustomLanguageSource* source = Source();
  // Going from no language to a real one is the last moment at which the form still shows its
  // built-in texts. From one language to another they are already kept.
  if ((!source || source->ActiveLanguage() == -1) && new_index >= 0 && !originals_taken_)
    StoreOriginals();
}

void TZanvoFormLocalizer::LanguageChanged() {
  TZanvoCustomLanguageSource* source = Source();
  // With the language gone the built-in texts are put back before the base class handles the
  // change.
  if (!source || source->ActiveLanguage() == -1) RestoreOriginals();
  TZanvoCustomLocalizer::LanguageChanged();
}

// Goes through the languages one by one and removes the entries in the form's section whose first
// name is excluded or no longer found on the form. It switches the source's active language on the
// way and sets the remembered one again at the end.
void TZanvoFormLocalizer::RemoveStaleEntries(QWidget* form) {
  TZanvoCustomLanguageSource* source = Source();
  if (!source || !form) return;
  const int remembered = source->ActiveLanguage();
  const std::string section = NameOf(form);
  const Target root{form, -1};
  for (int language = 0; language < source->Languages().Count(); ++language) {
    // The built-in entry of the program's list has no file to clean.
    if (source->Languages().Names(language) == source->OriginalName()) continue;
    try {
      source->SetActiveLanguage(language);
    } catch (const Exception&) {
      continue;  // a language whose file cannot be used has nothing to clean
    }
    // The localizers told of the change have moved the current section.
    source->SetSection(section);
    TStringList lines;
    source->ReadSection(&lines);
    lines.Sort();
    const int before = lines.Count();
    // Runs from the end, so that a deletion does not shift the lines still to be checked.
    for (int i = lines.Count() - 1; i >= 0; --i) {
      const std::string key = lines.Names(i);
      const std::size_t dot = key.find('.');
      // A key without a dot is a property of the form itself and counts as the section's own name,
      // so "Caption" stays. "laOld.Caption" gives "laOld" and goes when the form has no such
      // component.
      const std::string first = dot == std::string::npos ? section : key.substr(0, dot);
      const bool known = AsciiUpper(first) == AsciiUpper(section) || FindOwned(root, first);
      if (Contains(*excluded_, first) || !known) lines.Delete(i);
    }
    if (lines.Count() == before) continue;  // nothing stale: the file stays as it is
    // The section is emptied first, so that the deleted keys do not survive beside the lines
    // written back, which are now in sorted order.
    source->EraseSection();
    source->WriteSection(&lines);
  }
  source->SetActiveLanguage(remembered);
}

// Copies the contents of the lists, the options and the handlers. form_ is not copied, so each
// localizer goes on working on its own form.
void TZanvoFormLocalizer::Assign(const TPersistent& source) {
  if (const auto* other = dynamic_cast<const TZanvoFormLocalizer*>(&source)) {
    if (other == this) return;
    TZanvoCustomLocalizer::Assign(source);
    prop_names_->Assign(*other->prop_names_);
    originals_->Assign(*other->originals_);
    dependencies_->Assign(*other->dependencies_);
    excluded_->Assign(*other->excluded_);
    save_options_ = other->save_options_;
    OnPropertyLocalizing = other->OnPropertyLocalizing;
    OnPropertyLocalized = other->OnPropertyLocalized;
    OnPropertySaving = other->OnPropertySaving;
    OnPropertySaved = other->OnPropertySaved;
    return;
  }
  // Any other kind of source is left to the base class.
  TZanvoCustomLocalizer::Assign(source);
}

void TZanvoFormLocalizer::DoPropertyLocalizing(QObject* obj, const std::string& prop_name,
                                               std::string& value, bool& allow) {
  // Without a handler the value stays as it is and allow keeps the true it was given, so the text
  // is set.
  if (OnPropertyLocalizing) OnPropertyLocalizing(this, obj, prop_name, value, allow);
}

void TZanvoFormLocalizer::DoPropertyLocalized(QObject* obj, const std::string& prop_name,
                                              const std::string& value) {
  if (OnPropertyLocalized) OnPropertyLocalized(this, obj, prop_name, value);
}

void TZanvoFormLocalizer::DoPropertySaving(QObject* obj, const std::string& prop_name,
                                           std::string& value, bool& allow) {
  // A change the handler makes to value is what gets written, since the caller passes its own text
  // here.
  if (OnPropertySaving) OnPropertySaving(this, obj, prop_name, value, allow);
}

void TZanvoFormLocalizer::DoPropertySaved(QObject* obj, const std::string& prop_name,
                                          const std::string& value) {
  if (OnPropertySaved) OnPropertySaved(this, obj, prop_name, value);
}

// The form owns the new localizer, and the returned pointer is only for further settings. It
// throws EZanvoLocalError for a null form or one that already has a localizer.
TZanvoFormLocalizer* AttachFormLocalizer(QWidget* form,
                                         std::initializer_list<const char*> prop_names) {
  auto* localizer = new TZanvoFormLocalizer(form);
  // An empty list keeps the constructor's Caption and Hint. The names are set before the source,
  // so they are in place when the localizer gets one.
  if (prop_names.size() > 0) localizer->SetPropNames(prop_names);
  localizer->SetSource(GetLangSource());
  return localizer;
}

}  // namespace dv
