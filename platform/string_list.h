// A list of strings with associated objects, in the manner of the class library's string
// list: CommaText/DelimitedText quoting, Name=Value lines, sorting and duplicates handling.
// Strings are UTF-8; comparisons are ASCII case-insensitive unless CaseSensitive is set.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/persistent.h"

namespace dv {

enum class TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList : public TPersistent {
 public:
  TStringList() = default;
  // Copies strings, objects and settings; OnChange and a running update are not copied.
  TStringList(const TStringList& other);
  TStringList& operator=(const TStringList& other);
  ~TStringList() override = default;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  int Count() const { return static_cast<int>(items_.size()); }
  // Raise EListError "List index out of bounds (%d)" for a bad index.
  const std::string& Strings(int index) const;
  const std::string& operator[](int index) const { return Strings(index); }
  // Raises EListError for a sorted list ("Operation not allowed on sorted list").
  void SetString(int index, const std::string& value);
  TObject* Objects(int index) const;
  void SetObject(int index, TObject* object);

  // Add appends (or, when Sorted, inserts in order) and returns the index; with a sorted list
  // and dupIgnore a duplicate returns the existing index, with dupError it raises EListError
  // "String list does not allow duplicates".
  virtual int Add(const std::string& s);
  virtual int AddObject(const std::string& s, TObject* object);
  // Raises EListError for an index outside 0..Count, and for a sorted list
  // ("Operation not allowed on sorted list").
  virtual void Insert(int index, const std::string& s);
  virtual void InsertObject(int index, const std::string& s, TObject* object);
  void Delete(int index);
  virtual void Clear();
  // Both raise EListError for a sorted list, whose order they would break.
  void Exchange(int index1, int index2);
  void Move(int from, int to);
  void AddStrings(const TStringList& other);

  // Position of s (respecting CaseSensitive), -1 when absent; binary search when Sorted.
  virtual int IndexOf(std::string_view s) const;
  int IndexOfObject(const TObject* object) const;
  // For a sorted list: true when found, index is the first match or the insertion point.
  // An unsorted list is searched item by item (index is Count() when absent).
  bool Find(std::string_view s, int& index) const;

  // Name=Value access (NameValueSeparator '=').
  std::string Names(int index) const;           // text before the first separator; "" if none
  std::string ValueFromIndex(int index) const;  // text after the first separator
  int IndexOfName(std::string_view name) const;
  std::string Values(std::string_view name) const;  // "" when the name is absent
  // Sets the value of name; an empty value deletes the line, a new name appends a line.
  // In a sorted list the line is replaced by one added at its place in the order.
  void SetValue(std::string_view name, const std::string& value);

  // Comma text: Delimiter ',' and QuoteChar '"'.
  std::string CommaText() const;
  void SetCommaText(std::string_view text);
  // Items joined by Delimiter; an item holding a character <= ' ', the quote or the delimiter
  // is quoted with inner quotes doubled. Setting splits at delimiters and unquoted blanks.
  std::string DelimitedText() const;
  void SetDelimitedText(std::string_view text);
  // Lines joined by "\n" (each line followed by it); setting splits at CR LF, LF or CR.
  std::string Text() const;
  void SetText(std::string_view text);

  // Both sort stably and do nothing for a list that is Sorted (it is in order already).
  void Sort();
  // compare returns <0, 0, >0 for the items at the two indexes.
  void CustomSort(const std::function<int(const TStringList&, int, int)>& compare);

  bool Sorted() const { return sorted_; }
  void SetSorted(bool value);
  bool CaseSensitive() const { return case_sensitive_; }
  void SetCaseSensitive(bool value);
  TDuplicates Duplicates() const { return duplicates_; }
  void SetDuplicates(TDuplicates value) { duplicates_ = value; }
  char Delimiter() const { return delimiter_; }
  void SetDelimiter(char value) { delimiter_ = value; }
  char QuoteChar() const { return quote_char_; }
  void SetQuoteChar(char value) { quote_char_ = value; }
  char NameValueSeparator() const { return name_value_separator_; }
  void SetNameValueSeparator(char value) { name_value_separator_ = value; }

  // Comparison of two strings under this list's case rule.
  int CompareStrings(std::string_view a, std::string_view b) const;

  // Copies strings and objects of another string list (the settings stay).
  void Assign(const TPersistent& source) override;
  bool Equals(const TStringList& other) const;  // same strings, in order, exactly

  void BeginUpdate() { ++update_count_; }
  void EndUpdate();
  // Called after every change unless an update is running (then once at EndUpdate, when
  // something changed).
  std::function<void(TStringList&)> OnChange;

 protected:
  void Changed();

 private:
  struct Item {
    std::string text;
    TObject* object = nullptr;
  };
  void CheckIndex(int index, int limit) const;
  void InsertItem(int index, const std::string& s, TObject* object);

  std::vector<Item> items_;
  bool sorted_ = false;
  bool case_sensitive_ = false;
  TDuplicates duplicates_ = TDuplicates::dupIgnore;
  char delimiter_ = ',';
  char quote_char_ = '"';
  char name_value_separator_ = '=';
  int update_count_ = 0;
  bool changed_while_updating_ = false;
};

// The text with quote added at both ends and every quote inside doubled.
std::string QuotedStr(std::string_view text, char quote);

}  // namespace dv
