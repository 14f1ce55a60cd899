#!/usr/bin/env python3
"""Prints what xlrd reads from an Excel 97-2003 workbook, one fact a line, for the tests'
C++ side (tests/support/xls_readers.cpp) to parse.

Usage: xlrd_dump.py WORKBOOK [MAX_CELLS_PER_SHEET]

Lines are fields separated by tabs; the text fields are escaped (backslash, tab, line feed,
carriage return as \\\\ \\t \\n \\r, other control characters as \\xHH):
  B  datemode  biff_version  sheet_count
  W  text                      a warning xlrd wrote while reading
  P  index  red  green  blue   a palette colour
  X  index  number_format  font_name  font_height  bold  weight  italic  underline  struck_out
     font_colour  fill_pattern  pattern_colour  background_colour
     left  right  top  bottom  (line styles)  left  right  top  bottom  (line colours)
     horizontal_alignment  vertical_alignment  wrapped
  S  index  name  nrows  ncols
  K  column  width  hidden     from the sheet's COLINFO records
  M  first_row  end_row  first_col  end_col   a merged range (ends exclusive, as xlrd gives them)
  C  row  col  type  xf  value
  N  row  col  author  text    a cell note (comment)
  T                            the sheet had more cells than MAX_CELLS_PER_SHEET; the rest left out
  E                            the end (a dump without it was cut off)
Types: text, number, date, boolean, blank, error. Numbers and dates are repr() of the float
(exact); booleans 1 or 0; errors their text (#DIV/0!); blanks an empty value.

Exit status 3 when xlrd is not installed for this interpreter, 2 when the workbook cannot be
read (the reason on standard error).
"""

import io
import sys

try:
    import xlrd
except ImportError:
    sys.stderr.write("xlrd is not installed for %s\n" % sys.executable)
    sys.exit(3)

CELL_TYPES = {
    xlrd.XL_CELL_TEXT: "text",
    xlrd.XL_CELL_NUMBER: "number",
    xlrd.XL_CELL_DATE: "date",
    xlrd.XL_CELL_BOOLEAN: "boolean",
    xlrd.XL_CELL_BLANK: "blank",
    xlrd.XL_CELL_ERROR: "error",
}


def escape(text):
    out = []
    for ch in text:
        if ch == "\\":
            out.append("\\\\")
        elif ch == "\t":
            out.append("\\t")
        elif ch == "\n":
            out.append("\\n")
        elif ch == "\r":
            out.append("\\r")
        elif ord(ch) < 0x20 or ord(ch) == 0x7F:
            out.append("\\x%02X" % ord(ch))
        else:
            out.append(ch)
    return "".join(out)


def line(out, *fields):
    out.write("\t".join(str(f) for f in fields))
    out.write("\n")


def cell_value(cell):
    if cell.ctype in (xlrd.XL_CELL_NUMBER, xlrd.XL_CELL_DATE):
        return repr(float(cell.value))
    if cell.ctype == xlrd.XL_CELL_BOOLEAN:
        return "1" if cell.value else "0"
    if cell.ctype == xlrd.XL_CELL_ERROR:
        return escape(xlrd.error_text_from_code.get(cell.value, "#%d" % cell.value))
    if cell.ctype == xlrd.XL_CELL_BLANK:
        return ""
    return escape(cell.value)


def dump(book, out, max_cells):
    line(out, "B", book.datemode, book.biff_version, book.nsheets)
    for index in sorted(k for k in book.colour_map if isinstance(k, int)):
        rgb = book.colour_map[index]
        if rgb is not None:
            line(out, "P", index, rgb[0], rgb[1], rgb[2])
    for index, xf in enumerate(book.xf_list):
        fmt = book.format_map.get(xf.format_key)
        font = book.font_list[xf.font_index] if xf.font_index < len(book.font_list) else None
        fill, border, align = xf.background, xf.border, xf.alignment
        line(out, "X", index, escape(fmt.format_str if fmt else ""),
             escape(font.name if font else ""), font.height if font else 0,
             int(bool(font.bold)) if font else 0, font.weight if font else 0,
             int(bool(font.italic)) if font else 0, font.underline_type if font else 0,
             int(bool(font.struck_out)) if font else 0, font.colour_index if font else 0,
             fill.fill_pattern, fill.pattern_colour_index, fill.background_colour_index,
             border.left_line_style, border.right_line_style, border.top_line_style,
             border.bottom_line_style, border.left_colour_index, border.right_colour_index,
             border.top_colour_index, border.bottom_colour_index,
             align.hor_align, align.vert_align, align.text_wrapped)
    for sheet_index in range(book.nsheets):
        sheet = book.sheet_by_index(sheet_index)
        line(out, "S", sheet_index, escape(sheet.name), sheet.nrows, sheet.ncols)
        for col in sorted(sheet.colinfo_map):
            info = sheet.colinfo_map[col]
            line(out, "K", col, info.width, info.hidden)
        for rlo, rhi, clo, chi in sheet.merged_cells:
            line(out, "M", rlo, rhi, clo, chi)
        for (row, col) in sorted(sheet.cell_note_map):
            note = sheet.cell_note_map[row, col]
            line(out, "N", row, col, escape(note.author), escape(note.text))
        written = 0
        for row in range(sheet.nrows):
            for col in range(sheet.row_len(row)):
                cell = sheet.cell(row, col)
                if cell.ctype == xlrd.XL_CELL_EMPTY:
                    continue
                if written == max_cells:
                    line(out, "T")
                    break
                line(out, "C", row, col, CELL_TYPES[cell.ctype], cell.xf_index, cell_value(cell))
                written += 1
            else:
                continue
            break
    line(out, "E")


def main():
    if len(sys.argv) not in (2, 3):
        sys.stderr.write("usage: xlrd_dump.py WORKBOOK [MAX_CELLS_PER_SHEET]\n")
        return 1
    max_cells = int(sys.argv[2]) if len(sys.argv) == 3 else 1000000
    log = io.StringIO()
    try:
        book = xlrd.open_workbook(sys.argv[1], formatting_info=True, logfile=log, verbosity=0)
    except Exception as e:  # xlrd raises plain errors of many kinds for a damaged file
        sys.stderr.write("xlrd cannot read %s: %s: %s\n%s" %
                         (sys.argv[1], type(e).__name__, e, log.getvalue()))
        return 2
    out = io.TextIOWrapper(sys.stdout.buffer, encoding="utf-8", errors="backslashreplace",
                           newline="\n")
    for warning in log.getvalue().splitlines():
        if warning.strip():
            line(out, "W", escape(warning))
    dump(book, out, max_cells)
    out.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main())
