/*
 * Turns texts into the quoted form kept in language files and back, and builds the dotted keys
 * under which component properties are stored there. Encoding walks the text once, switching
 * between quoted parts and numeric codes; decoding hands quoted parts to a shared reader and turns
 * codes back into bytes or UTF-8. The functions keep no state between calls, and malformed input
 * gives a best-effort text or an empty path.
 */
#include "baseapp/language_codec.h"

#include <cstdint>
#include <vector>

#include "platform/component.h"

namespace dv {

namespace {

bool IsControl(char c) {
  return static_cast<unsigned char>(c) < 32;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// Appends the character with that code: a byte below 128, the UTF-8 form above; codes that
// are no Unicode scalar value add nothing.
void AppendCode(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code >= 0xD800 && code <= 0xDFFF) {
    // A lone surrogate has no UTF-8 form.
  } else if (code < 0x10000) {
    // Code 8364 (0x20AC) comes here and gives the bytes E2 82 AC.
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code <= 0x10FFFF) {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Reads the quoted part that starts at s[i] (the opening quote) into out; returns the index
// after its closing quote, or s.size() when it is not closed.
std::size_t ReadQuoted(std::string_view s, std::size_t i, char quote, std::string& out) {
  ++i;
  while (i < s.size()) {
    if (s[i] == quote) {
      // The bound is tested first, so a quote at the very end counts as the closing one. In "a""b"
      // the middle pair gives one quote and reading goes on.
      if (i + 1 < s.size() && s[i + 1] == quote) {
        out += quote;
        i += 2;
        continue;
      }
      return i + 1;
    }
    out += s[i++];
  }
  return i;
}

}  // namespace

std::string EncodeLngString(std::string_view s, char quote, char sharp) {
  std::string result;
  result.reserve(s.size() + 2);
  bool in_quotes = true;
  result += quote;
  for (char c : s) {
    if (IsControl(c)) {
      if (in_quotes) result += quote;
      in_quotes = false;
      result += sharp;
      result += std::to_string(static_cast<unsigned char>(c));
    } else {
      // Reopening the quotes keeps a digit in the text apart from the code before it: CR followed
      // by 5 becomes ""#13"5", not #135.
      if (!in_quotes) result += quote;
      in_quotes = true;
      result += c;
      if (c == quote) result += quote;
    }
  }
  if (!in_quotes) result += quote;
  result += quote;
  return result;
}

std::string DecodeLngString(std::string_view s, char quote, char sharp) {
  if (s.empty() || s.front() != quote) return std::string(s);
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == quote) {
      i = ReadQuoted(s, i, quote, out);
    } else if (c == sharp) {
      ++i;
      while (i < s.size() && IsBlank(s[i])) ++i;
      std::uint32_t code = 0;
      bool digits = false;
      bool in_range = true;
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        digits = true;
        // Once the number passes 0x10FFFF it is no longer built up, so code cannot overflow; the
        // remaining digits are still consumed and do not end up in the text.
        if (in_range) {
          code = code * 10 + static_cast<std::uint32_t>(s[i] - '0');
          if (code > 0x10FFFF) in_range = false;
        }
        ++i;
      }
      if (digits && in_range) AppendCode(out, code);
    } else if (IsBlank(c)) {
      ++i;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

std::string DequoteLngString(std::string_view s, char quote) {
  if (s.size() < 2 || s.front() != quote) return std::string(s);
  std::string out;
  ReadQuoted(s, 0, quote, out);
  return out;
}

std::string GetComponentPath(const TPersistent* component, const TComponent* root) {
  if (!component) return {};
  const auto* comp = dynamic_cast<const TComponent*>(component);
  if (!comp || comp == root) return root ? root->Name() : std::string();
  if (comp->Name().empty()) return {};
  std::vector<const std::string*> owners;  // innermost first
  const TComponent* owner = comp->Owner();
  // With a null root the loop ends above the topmost owner. For Label1 in Panel1 in Frame1 below
  // root, owners holds Panel1, Frame1 and the path becomes Frame1.Panel1.Label1.
  while (owner != root) {
    if (!owner) return {};  // root is not among the owners
    if (owner->Name().empty()) return {};
    owners.push_back(&owner->Name());
    owner = owner->Owner();
  }
  std::string path;
  for (auto it = owners.rbegin(); it != owners.rend(); ++it) {
    path += **it;
    path += '.';
  }
  path += comp->Name();
  return path;
}

std::string GetComponentPropPath(const TPersistent* component, const TComponent* root,
                                 std::string_view prop_name) {
  // Control characters count as blank too. The unsigned cast keeps the bytes of UTF-8 letters from
  // comparing as negative and so passing for blanks.
  bool blank = true;
  for (char c : prop_name)
    if (static_cast<unsigned char>(c) > ' ') blank = false;
  if (blank) return {};
  // This has to come before GetComponentPath, which would give the name of root here.
  if (component && component == root) return std::string(prop_name);
  std::string path = GetComponentPath(component, root);
  if (path.empty()) return {};
  path += '.';
  path += prop_name;
  return path;
}

}  // namespace dv
