// The value codec of language files and the path helpers with which localizers name the
// properties of components.
//
// A stored value is the text in quotes with inner quotes doubled; runs of control characters
// (codes below 32) stand outside the quotes as "#" and the decimal code of each character:
// the text ab, CR, LF, cd is stored as "ab"#13#10"cd".
#pragma once

#include <string>
#include <string_view>

namespace dv {

class TPersistent;
class TComponent;

// The stored form of text. Always begins and ends with quote; a text that begins (or ends)
// with a control character has an empty quoted part before (after) its codes.
std::string EncodeLngString(std::string_view s, char quote = '"', char sharp = '#');

// The text of a stored value; the exact inverse of EncodeLngString for every text.
// A value that does not begin with quote is hand-written and comes back unchanged.
// Otherwise the value is read as a sequence of parts, best effort for hand-edited values:
//  - a quoted part gives its characters, a doubled quote giving one quote; a part whose
//    closing quote is missing runs to the end of the value;
//  - sharp followed by a decimal number (blanks allowed after sharp) gives the character with
//    that code: below 128 the byte itself, up to U+10FFFF the character's UTF-8 form; a code
//    beyond that, a surrogate code, or sharp followed by no number gives nothing;
//  - blanks (space, tab) between parts are skipped; any other character outside the quotes
//    is kept as it stands.
std::string DecodeLngString(std::string_view s, char quote = '"', char sharp = '#');

// s without its enclosing quotes (doubled quotes made single) when s is at least two
// characters long and begins with quote; otherwise s. Text after the closing quote is
// dropped; without a closing quote the rest after the opening quote is taken.
std::string DequoteLngString(std::string_view s, char quote = '"');

// The dotted path of a component below root: the names of its owners below root, outermost
// first, then its own name ("Frame1.Label1"). Empty for a nil component, for a component
// without a name, when an owner between it and root has no name, and when root is given but
// is not among its owners. The name of root when component is root or not a component.
// Without root the path runs up to the topmost owner.
std::string GetComponentPath(const TPersistent* component, const TComponent* root);

// The key of a component's property in a language section: the component path and the
// property name joined by "."; the property name alone for root itself. Empty when the
// property name is blank or the path is empty.
std::string GetComponentPropPath(const TPersistent* component, const TComponent* root,
                                 std::string_view prop_name);

}  // namespace dv
