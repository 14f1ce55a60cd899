// A value of the origin side as the destination's column will hold it: what the server makes of
// a value written into a column of another type or size (an INSERT or UPDATE of the
// synchronization), given as the text the destination's row statement reads back. Where the two
// sides' columns of a field pair differ so that the server changes values on the way in (a DATE
// into a DATETIME, a DATETIME(6) into a DATETIME, bytes into a longer BINARY, a DECIMAL into one
// of fewer digits of scale, a DOUBLE into a FLOAT, a text into a number, a date-time or an INET6),
// the comparison compares the origin's key values in this form, so that a key the destination
// holds equal pairs with its row and two origin keys the destination would hold as one are seen
// as one.
//
// Pure functions, no state; the rules are held against the server's own conversion by
// tests/compare/engine/destination_form_server_test.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dv {

// The kind of destination column a value is converted for (None: the value is held as it is).
enum class TDestinationKind : std::uint8_t {
  None,
  Date,      // 'YYYY-MM-DD'
  DateTime,  // DATETIME(n) and TIMESTAMP(n): 'YYYY-MM-DD hh:mm:ss[.n digits]'
  Time,      // TIME(n): '[-]h:mm:ss[.n digits]'
  Binary,    // BINARY(n): the bytes padded with 0x00 to n
  Decimal,   // DECIMAL(p,s): rounded half away from zero to s digits, written with s digits
  Float,     // FLOAT: the nearest single-precision number, read back as a double
  Integer,   // the integer types: rounded half away from zero (a FLOAT or DOUBLE half to even)
  Year,      // YEAR: four digits
  Inet6,     // INET6: the address as the server writes it
};

// The facts of the destination's column a conversion needs.
struct TDestinationForm {
  TDestinationKind Kind = TDestinationKind::None;
  // Binary: its length in bytes; Decimal: its digits after the point; DateTime and Time: its
  // digits of fraction of seconds.
  int Size = 0;
  // DateTime and Time: the destination session's sql_mode holds TIME_ROUND_FRACTIONAL (a
  // fraction of more digits is rounded, with its carry, instead of cut).
  bool RoundFraction = false;
  // The origin's column holds character text (YEAR reads the text '0' as 2000, the number 0 as
  // 0000).
  bool OriginText = false;
  // The origin's column holds approximate numbers (FLOAT, DOUBLE), which the server converts
  // into an integer half to even (2.5 into 2), as it holds them as doubles.
  bool OriginApproximate = false;
  // Which side's values are the origin's (converted); the other side's are the destination's.
  bool OriginIsSource = true;
};

// The text the destination's column reads back after the origin's value (as the origin's row
// statement reads it; texts in UTF-8) was written into it. False, with result untouched, when
// the value is not one this conversion knows (the server would refuse it in a strict session, or
// the rule is not modelled): it is then compared as it is.
bool DestinationFormText(std::string_view value, const TDestinationForm& form,
                         std::string& result);

// Whether the destination's column holds the origin's value (as DestinationFormText gave held
// for it) without losing anything: the same number, the same instant or duration to the last
// digit of fraction, the bytes padded with zeros, the same address, a year of two digits as the
// year it stands for. A value rounded or cut (a fraction of seconds, even past the six digits a
// server keeps, a digit of scale, a time of day in a DATE, the date of a date-time in a TIME, a
// fraction of a year, the digits a FLOAT cannot hold) is not kept.
bool DestinationKeepsValue(std::string_view value, std::string_view held,
                           const TDestinationForm& form);

}  // namespace dv
