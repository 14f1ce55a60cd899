/*
 * Turns the notes, images and charts of the sheets into Office drawing records, and the pictures
 * they use into one store for the workbook. SetPictures fills the store, since images find their
 * pictures in it by name. For each sheet, BeginSheet sets the cell measures that ImageAnchor works
 * with, and WriteSheetDrawing takes ids, counts picture references and writes the shapes between
 * their OBJ records. WriteDrawingGroup comes after the last sheet, because it writes the final id
 * clusters, shape totals and reference counts.
 */
#include "export/xls_drawings.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>

#include "export/biff_records.h"
#include "export/xls_format_tables.h"
#include "export/xls_metafile.h"
#include "export/xls_workbook_writer.h"
#include "platform/text_conv.h"

namespace dv {

namespace {

constexpr std::uint16_t kmsoDgg = 0xF006;
constexpr std::uint16_t kmsoBSE = 0xF007;
constexpr std::uint16_t kmsoDg = 0xF008;
constexpr std::uint16_t kmsoSpgr = 0xF009;
constexpr std::uint16_t kmsoSp = 0xF00A;
constexpr std::uint16_t kmsoOPT = 0xF00B;
constexpr std::uint16_t kmsoClientTextBox = 0xF00D;
constexpr std::uint16_t kmsoClientAnchor = 0xF010;
constexpr std::uint16_t kmsoClientData = 0xF011;
constexpr std::uint16_t kmsoBlipFirst = 0xF018;
constexpr std::uint16_t kmsoSplitMenuColors = 0xF11E;

constexpr std::uint32_t kShapesPerCluster = 1024;
// A picture file larger than this is not read.
constexpr std::uintmax_t kMaxPictureFile = 256u << 20;
// Image titles are cut to this many characters (they appear twice in the shape's properties,
// which must fit one MSODRAWING record).
constexpr std::size_t kMaxImageTitle = 1000;
constexpr std::size_t kMaxNoteAuthor = 255;

// Maps one code unit to one code unit, so the length stays the same. Surrogate halves and
// characters whose capital needs more than 16 bits are left as they are. The results serve as
// comparison keys for picture names and file extensions.
std::u16string Upper(std::u16string_view text) {
  std::u16string key(text);
  for (char16_t& c : key) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    char32_t upper = UnicodeUpper(c);
    if (upper <= 0xFFFF) c = static_cast<char16_t>(upper);
  }
  return key;
}

// At most max_length code units, never ending between the halves of a surrogate pair.
std::u16string_view Cut(std::u16string_view text, std::size_t max_length) {
  if (text.size() <= max_length) return text;
  std::size_t length = max_length;
  // When the last unit kept would be the first half of a pair, it is dropped too. Cutting "ab"
  // plus one pair (4 units) to 3 finds the half at index 2 and keeps 2 units.
  if (length > 0 && text[length - 1] >= 0xD800 && text[length - 1] <= 0xDBFF) --length;
  return text.substr(0, length);
}

std::vector<std::uint8_t> Bytes(std::initializer_list<std::uint32_t> longs) {
  std::vector<std::uint8_t> data;
  for (std::uint32_t value : longs) AppendBiffU32(data, value);
  return data;
}

// What a graphic is called in the messages of a picture that cannot be written:
// `Picture "logo" (file /tmp/logo.gif)`, `The sheet background (given as pixels)`.
std::string GraphicDescription(const std::string& what, const TxlsGraphic& graphic,
                               const char* given = "bytes") {
  if (!graphic.Data.empty()) return what + " (given as " + given + ")";
  return what + " (file " + Utf16ToUtf8(graphic.FileName) + ")";
}

[[noreturn]] void RaisePictureError(const std::string& description, const std::string& reason) {
  throw EXlsError(description + " cannot be written: " + reason);
}

[[noreturn]] void RaiseNoDecoder(const std::string& description) {
  RaisePictureError(description, "this program has no picture decoder");
}

// The bytes of a picture file; raises EXlsError when it cannot be read or is too large.
std::string ReadPictureFile(const std::u16string& file_name, const std::string& description) {
  // Opening at the end makes tellg return the file's size, so the limit is checked before any
  // memory is taken for the contents.
  std::ifstream in(Utf16ToUtf8(file_name), std::ios::binary | std::ios::ate);
  if (!in) RaisePictureError(description, "the file cannot be opened");
  const std::streamoff size = in.tellg();
  if (size < 0) RaisePictureError(description, "the file cannot be read");
  if (static_cast<std::uintmax_t>(size) > kMaxPictureFile) {
    RaisePictureError(description, "the file is larger than 256 MB");
  }
  std::string bytes(static_cast<std::size_t>(size), '\0');
  in.seekg(0);
  in.read(bytes.data(), size);
  // A read that delivers fewer than size bytes sets the fail state, so a file that became shorter
  // after it was measured raises an error as well.
  if (!in) RaisePictureError(description, "the file cannot be read");
  return bytes;
}

// A 16-byte identifier of picture bytes (two 64-bit FNV-1a hashes with different seeds): equal
// pictures get equal identifiers, readers that cache pictures by identifier keep others apart.
void AppendPictureUid(std::vector<std::uint8_t>& out, std::string_view bytes) {
  // The second seed is the first with its 32-bit halves swapped. Each hash adds 8 bytes, low half
  // first, which makes the 16 bytes that the BLIP and BSE layouts reserve.
  for (std::uint64_t hash : {0xCBF29CE484222325ull, 0x84222325CBF29CE4ull}) {
    for (unsigned char c : bytes) {
      hash ^= c;
      hash *= 0x100000001B3ull;
    }
    AppendBiffU32(out, static_cast<std::uint32_t>(hash));
    AppendBiffU32(out, static_cast<std::uint32_t>(hash >> 32));
  }
}

// These instance values go with a BLIP that holds a single identifier before its data, which is
// how WriteDrawingGroup lays it out. Writing a second identifier would call for other values.
std::uint16_t BlipInstance(TxlsBlipType type) {
  switch (type) {
    case TxlsBlipType::EMF:
      return 0x3D4;
    case TxlsBlipType::WMF:
      return 0x216;
    case TxlsBlipType::JPEG:
      return 0x46A;
    default:
      return 0x6E0;
  }
}

bool IsMetafile(TxlsBlipType type) {
  return type == TxlsBlipType::EMF || type == TxlsBlipType::WMF;
}

// The bytes go out as one record with no continuation, so a caller has to keep each part small
// enough for the record buffer.
void WriteMsoDrawing(TxlsWorkbookWriter& writer, const std::vector<std::uint8_t>& bytes) {
  std::uint8_t* data = writer.RecordBuffer(bytes.size()).data();
  std::memcpy(data, bytes.data(), bytes.size());
  writer.WriteRecord(kBiffMSODrawing, bytes.size());
}

}  // namespace

// ---- Drawing records -------------------------------------------------------------------------

void TmsoObject::SaveHeaderTo(std::vector<std::uint8_t>& out) const {
  // The low 4 bits hold the version and the upper 12 the instance. Version 2 with instance 202
  // (0x0CA), the text box of a note, gives 0x0CA2. An instance above 0xFFF would lose its high
  // bits.
  AppendBiffU16(out, static_cast<std::uint16_t>((version_ & 0x0F) | (instance_ << 4)));
  AppendBiffU16(out, record_type_);
  AppendBiffU32(out, DataLength());
}

void TmsoObject::SaveTo(std::vector<std::uint8_t>& out) const {
  SaveHeaderTo(out);
  SaveDataTo(out);
}

// Takes ownership of the child. The returned reference stays good when more children are added,
// because the list holds pointers and the child itself does not move.
TmsoObject& TmsoContainer::Add(std::unique_ptr<TmsoObject> child) {
  children_.push_back(std::move(child));
  return *children_.back();
}

// ExtraLength stands for bytes that belong inside this container but that somebody else writes
// later, in another record. They count here, and so in the length of each enclosing container,
// while SaveDataTo writes nothing for them. Whoever sets ExtraLength must see that exactly that
// many bytes follow.
std::uint32_t TmsoContainer::DataLength() const {
  std::uint32_t length = ExtraLength;
  for (const auto& child : children_) length += child->TotalSize();
  return length;
}

void TmsoContainer::SaveDataTo(std::vector<std::uint8_t>& out) const {
  for (const auto& child : children_) child->SaveTo(out);
}

void TmsoBytes::SaveDataTo(std::vector<std::uint8_t>& out) const {
  out.insert(out.end(), data_.begin(), data_.end());
}

// The base class is initialised first, so the property count, which becomes the record's instance,
// is read before the list is moved away.
TmsoOPT::TmsoOPT(TmsoOPTDataList properties)
    : TmsoObject(kmsoOPT, 3, static_cast<std::uint16_t>(properties.size())),
      properties_(std::move(properties)) {
  for (TmsoOPTData& property : properties_) {
    if (property.Id & 0x8000) {
      // For a property with bit 0x8000 the value is the byte length of its text with the closing
      // zero, so whatever the caller passed is replaced. "Logo" gives 2 * (4 + 1) = 10.
      property.Value = static_cast<std::uint32_t>(2 * (property.Complex.size() + 1));
    }
  }
}

// Each property takes 6 bytes, 2 for the id and 4 for the value, and the text of a complex one
// comes on top. One plain property and one with the text "Logo" make 6 + 6 + 10 = 22. This must
// agree with what SaveDataTo appends.
std::uint32_t TmsoOPT::DataLength() const {
  std::uint32_t length = 0;
  for (const TmsoOPTData& property : properties_) {
    length += 6;
    if (property.Id & 0x8000) length += property.Value;
  }
  return length;
}

void TmsoOPT::SaveDataTo(std::vector<std::uint8_t>& out) const {
  for (const TmsoOPTData& property : properties_) {
    AppendBiffU16(out, property.Id);
    AppendBiffU32(out, property.Value);
  }
  // The texts follow only after the whole table of ids and values, in table order. A reader finds
  // each text by adding up the lengths before it, so both loops must go through the properties in
  // the same order.
  for (const TmsoOPTData& property : properties_) {
    if (!(property.Id & 0x8000)) continue;
    AppendBiffUtf16(out, property.Complex);
    AppendBiffU16(out, 0);
  }
}

std::unique_ptr<TmsoObject> MsoSp(std::uint16_t shape_type, std::uint32_t shape_id,
                                  std::uint32_t flags) {
  return std::make_unique<TmsoBytes>(kmsoSp, 2, shape_type, Bytes({shape_id, flags}));
}

// Writes nine 16-bit values, 18 bytes: the flags, then the first corner and the last corner, each
// with its column before its row. The offsets are fractions of a cell, 1/1024 of a column's width
// and 1/256 of a row's height.
std::unique_ptr<TmsoObject> MsoClientAnchor(std::uint16_t flags, const TmsoAnchor& anchor) {
  std::vector<std::uint8_t> data;
  for (std::uint16_t value :
       {flags, anchor.FirstCol, anchor.FirstColOffset, anchor.FirstRow, anchor.FirstRowOffset,
        anchor.LastCol, anchor.LastColOffset, anchor.LastRow, anchor.LastRowOffset}) {
    AppendBiffU16(data, value);
  }
  return std::make_unique<TmsoBytes>(kmsoClientAnchor, 0, 0, std::move(data));
}

// The record is only a header without data: it marks the point where the shape's MSODRAWING record
// ends and its OBJ record follows.
std::unique_ptr<TmsoObject> MsoClientData() {
  return std::make_unique<TmsoBytes>(kmsoClientData, 0, 0, std::vector<std::uint8_t>{});
}

std::unique_ptr<TmsoObject> MsoClientTextBox() {
  return std::make_unique<TmsoBytes>(kmsoClientTextBox, 0, 0, std::vector<std::uint8_t>{});
}

// ---- Ids ---------------------------------------------------------------------------------------

std::uint32_t TxlsDrawingIds::BeginDrawing() {
  ++drawing_id_;
  drawing_shapes_ = 0;
  object_id_ = 0;
  clusters_.push_back({drawing_id_, 0});  // every drawing starts a cluster of its own
  group_shape_id_ = NewShapeId();
  return drawing_id_;
}

std::uint32_t TxlsDrawingIds::NewShapeId() {
  if (drawing_id_ == 0) BeginDrawing();
  if (clusters_.back().Used == kShapesPerCluster) clusters_.push_back({drawing_id_, 0});
  Cluster& cluster = clusters_.back();
  // An id is the one-based number of the cluster times 1024 plus the ids already used in it. The
  // first drawing's group gets 1024 and its first shape 1025. After 2047 the cluster is full and a
  // new one starts at 2048, as it also does for the next drawing. Ids therefore only grow, and the
  // last one given is the highest.
  last_shape_id_ = static_cast<std::uint32_t>(clusters_.size()) * kShapesPerCluster + cluster.Used;
  ++cluster.Used;
  ++drawing_shapes_;
  ++total_shapes_;
  return last_shape_id_;
}

// The first id on a sheet is 1 and the highest 65535. The check comes before the increment, so the
// counter cannot wrap to 0 and hand out an id twice.
std::uint16_t TxlsDrawingIds::NewObjectId() {
  if (object_id_ == std::numeric_limits<std::uint16_t>::max()) {
    throw EXlsError("Too many drawing objects on one sheet");
  }
  return ++object_id_;
}

// ---- Pictures, images, notes ---------------------------------------------------------------

int GraphicKindOf(std::u16string_view file_name) {
  const std::size_t dot = file_name.rfind(u'.');
  if (dot == std::u16string_view::npos) return 0;
  const std::size_t slash = file_name.find_last_of(u"/\\");
  // A dot before the last slash belongs to a folder: "my.files/logo" has no extension and gives 0,
  // whereas "my.files/logo.png" gives 4.
  if (slash != std::u16string_view::npos && slash > dot) return 0;
  const std::u16string extension = Upper(file_name.substr(dot + 1));
  if (extension == u"WMF") return 1;
  if (extension == u"EMF") return 2;
  if (extension == u"JPG" || extension == u"JPEG") return 3;
  if (extension == u"PNG") return 4;
  if (extension == u"GIF") return 5;
  if (extension == u"BMP" || extension == u"ZANVOBMP") return 6;
  if (extension == u"ICO") return 7;
  return 0;
}

// Lines are joined by a single line feed and carriage returns are dropped, so the lines "a\r" and
// "b" become "a\nb". WriteNoteText measures and cuts this result, not the separate lines.
std::u16string TxlsNote::Text() const {
  std::u16string text;
  for (std::size_t i = 0; i < Lines.size(); ++i) {
    if (i > 0) text += u'\n';
    for (char16_t c : Lines[i]) {
      if (c != u'\r') text += c;
    }
  }
  return text;
}

void WriteObjRecord(TxlsWorkbookWriter& writer, std::uint16_t object_type, std::uint16_t object_id,
                    const std::vector<std::uint8_t>& sub_records) {
  std::vector<std::uint8_t> data;
  AppendBiffU16(data, 0x0015);  // common object data
  AppendBiffU16(data, 18);
  AppendBiffU16(data, object_type);
  AppendBiffU16(data, object_id);
  AppendBiffU16(data, 0x0011);  // locked, printed
  // The 12 zeros complete the 18 bytes announced above: type, id and flags take 6. With its 4-byte
  // head the common part is 22 bytes. A note adds a sub-record of 26 and the end marker 4, so its
  // record has 52.
  data.resize(data.size() + 12, 0);
  data.insert(data.end(), sub_records.begin(), sub_records.end());
  AppendBiffU32(data, 0);  // end: type 0, length 0
  std::uint8_t* buffer = writer.RecordBuffer(data.size()).data();
  std::memcpy(buffer, data.data(), data.size());
  writer.WriteRecord(kBiffObj, data.size());
}

// ---- The drawing group ---------------------------------------------------------------------

void TxlsDrawingGroup::SetPictures(const std::vector<TxlsPicture>& pictures,
                                   TxlsImageDecoder* decoder) {
  decoder_ = decoder;
  pictures_.clear();
  for (const TxlsPicture& picture : pictures) {
    std::u16string key = Upper(picture.Name);
    // Only stored pictures occupy a name: an entry with neither file nor bytes is passed over and
    // does not keep a later one of the same name out.
    if (key.empty() || FindPicture(key) != nullptr) continue;  // the first of a name counts
    // Neither file nor bytes: nothing to store.
    if (picture.Data.empty() && picture.FileName.empty()) continue;
    const std::string description =
        GraphicDescription("Picture \"" + Utf16ToUtf8(picture.Name) + "\"", picture);
    const std::string file_bytes =
        picture.Data.empty() ? ReadPictureFile(picture.FileName, description) : std::string();
    // bytes is only a view, so file_bytes has to live as long as it is used, which is until the
    // end of this pass of the loop.
    const std::string_view bytes = picture.Data.empty() ? file_bytes : picture.Data;
    std::optional<TxlsDecodedPicture> decoded;
    // Metafiles are recognised first, by their contents, so they can be stored even when there is
    // no decoder.
    if (const std::optional<TxlsMetafile> metafile = ReadMetafile(bytes)) {
      // Stored as it is: readers draw metafiles themselves.
      decoded.emplace();
      decoded->Width = metafile->Width;
      decoded->Height = metafile->Height;
      decoded->Type =
          metafile->Kind == TxlsMetafileKind::EMF ? TxlsBlipType::EMF : TxlsBlipType::WMF;
      decoded->Bytes = MetafileBlipData(*metafile);
    } else {
      if (decoder == nullptr) RaiseNoDecoder(description);
      // The file extension gives the decoder a hint about the kind. A picture given as bytes has
      // no file name, and the hint is 0.
      decoded =
          decoder->DecodePicture(bytes, picture.Data.empty() ? GraphicKindOf(picture.FileName) : 0);
      if (!decoded || decoded->Bytes.empty() || decoded->Width < 0 || decoded->Height < 0 ||
          (decoded->Type != TxlsBlipType::PNG && decoded->Type != TxlsBlipType::JPEG)) {
        RaisePictureError(description, "it is no picture this program can read");
      }
    }
    if (decoded->Bytes.size() > kMaxPictureFile) {
      RaisePictureError(description, "the decoded picture is larger than 256 MB");
    }
    // A size stated by the caller replaces the decoded one only for a picture given as bytes, and
    // only when both sides are positive. It changes how large images are shown, not the stored
    // bytes.
    if (!picture.Data.empty() && picture.Width > 0 && picture.Height > 0) {
      decoded->Width = picture.Width;
      decoded->Height = picture.Height;
    }
    // The zero is the reference count, which WriteSheetDrawing raises for each image it places.
    pictures_.push_back({std::move(key), std::move(*decoded), 0});
  }
}

const TxlsDrawingGroup::TStoredPicture* TxlsDrawingGroup::FindPicture(
    std::u16string_view name) const {
  const std::u16string key = Upper(name);
  for (const TStoredPicture& picture : pictures_) {
    if (picture.Key == key) return &picture;
  }
  return nullptr;
}

// The index is the one-based position in the store, found from the distance to the first element,
// as shapes refer to pictures by that number. Callers that use it as an index must know the
// picture exists, since a missing one gives -1.
int TxlsDrawingGroup::StoreIndexOf(std::u16string_view name) const {
  const TStoredPicture* picture = FindPicture(name);
  return picture ? static_cast<int>(picture - pictures_.data()) + 1 : -1;
}

void TxlsDrawingGroup::BeginSheet(std::uint16_t def_col_width, double def_row_height,
                                  std::uint16_t start_data_col, int zero_width) {
  def_col_width_ = def_col_width;
  def_row_height_ = def_row_height;
  start_data_col_ = start_data_col;
  // With at least 1 pixel per character even an empty column comes out 2 pixels wide, so
  // ImageAnchor can divide by a column's width.
  zero_width_ = std::max(1, zero_width);
}

TmsoAnchor TxlsDrawingGroup::NoteAnchor(const TxlsNote& note) {
  TmsoAnchor anchor;
  // The column of a note is one-based, so using it unchanged as a zero-based one puts the box just
  // right of the cell. A note in column 3, row 10 covers columns 3 to 5 and rows 8 to 13,
  // zero-based, starting one row above its cell. Near the edges the bounds are held at 0, 255 and
  // 65535.
  anchor.FirstCol = std::min<std::uint16_t>(note.Col, 255);
  anchor.FirstRow = note.Row >= 3 ? static_cast<std::uint16_t>(note.Row - 2) : 0;
  anchor.LastCol = std::min<std::uint16_t>(anchor.FirstCol + 2, 255);
  anchor.LastRow = static_cast<std::uint16_t>(std::min(anchor.FirstRow + 5, 65535));
  return anchor;
}

// Finds the cell where the image ends by taking off column widths, then row heights, until the
// remaining size is used up. An image that is not valid or whose picture is not in the store gets
// no anchor, and WriteSheetDrawing then leaves it out without an error.
std::optional<TmsoAnchor> TxlsDrawingGroup::ImageAnchor(
    const TxlsImage& image, const std::vector<int>& column_widths,
    const std::map<std::int64_t, int>& row_heights) const {
  const TStoredPicture* picture = FindPicture(image.PictureName);
  if (picture == nullptr || !image.IsValid()) return std::nullopt;
  const double zoom = std::clamp(image.Zoom, 0, 1000) / 100.0;
  const double width = std::round(picture->Picture.Width * zoom);
  // Rows are measured in twips, 1/1440 inch, and a pixel at 96 per inch is 15 of them: 40 pixels
  // become 600.
  const double height = std::round(picture->Picture.Height * zoom) * 15;  // twips

  TmsoAnchor anchor;
  anchor.FirstCol = static_cast<std::uint16_t>(std::min(image.Col - 1, 255));
  anchor.FirstRow = static_cast<std::uint16_t>(image.Row - 1);

  // The widths list starts at the first data column, and columns outside it take the default
  // width. A width of 8 characters with 7 pixels per character gives (8 + 1) * 7 + 1 = 64 pixels.
  auto column_pixels = [&](int col) {
    const int index = col - start_data_col_;
    const int characters = index >= 0 && static_cast<std::size_t>(index) < column_widths.size()
                               ? column_widths[static_cast<std::size_t>(index)]
                               : def_col_width_;
    return static_cast<double>((std::max(0, characters) + 1) * zero_width_ + 1);
  };
  double remaining = width;
  int col = anchor.FirstCol;
  for (;; ++col) {
    const double cell = column_pixels(col);
    remaining -= cell;
    // An image 100 pixels wide over 64-pixel columns leaves 36 after the first and goes below zero
    // in the second. It ends there at 36 * 1024 / 64 = 576. One that ends exactly on a border goes
    // on to the next column with offset 0.
    if (remaining < 0) {
      anchor.LastCol = static_cast<std::uint16_t>(col);
      anchor.LastColOffset =
          static_cast<std::uint16_t>(std::round((remaining + cell) * 1024 / cell));
      break;
    }
    if (col == 255) {  // the picture runs past the last column
      anchor.LastCol = 255;
      anchor.LastColOffset = 1023;
      break;
    }
  }

  // The map is keyed by zero-based row and holds twips, while the default height is in points:
  // 12.75 becomes 255. The minimum of 1 keeps the division below possible for a row of height 0.
  auto row_twips = [&](int row) {
    auto found = row_heights.find(row);
    const double twips =
        found != row_heights.end() ? found->second : std::round(def_row_height_ * 20);
    return std::max(1.0, twips);
  };
  remaining = height;
  for (int row = anchor.FirstRow;; ++row) {
    const double cell = row_twips(row);
    remaining -= cell;
    if (remaining < 0) {
      // With rows of 255 twips an image of 600 passes two rows and has 90 left in the third, so
      // the offset is 90 * 256 / 255, rounded to 90.
      anchor.LastRow = static_cast<std::uint16_t>(row);
      anchor.LastRowOffset =
          static_cast<std::uint16_t>(std::round((remaining + cell) * 256 / cell));
      break;
    }
    if (row == 65535) {
      anchor.LastRow = 65535;
      anchor.LastRowOffset = 255;
      break;
    }
  }
  return anchor;
}

std::unique_ptr<TmsoContainer> TxlsDrawingGroup::NoteShape(const TxlsNote& note,
                                                           std::uint32_t index,
                                                           std::uint32_t shape_id) const {
  const TxlsNoteFormat& format = note.Format;
  const int transparency = std::clamp(format.Transparency, 0, 100);
  TmsoOPTDataList properties;
  properties.push_back({0x0080, index + 1, {}});  // text id
  if (index == 90) properties.push_back({0x0085, 1, {}});
  properties.push_back({0x007D, 1, {}});
  properties.push_back({0x00BF, 0x00080008, {}});  // text fits the shape
  properties.push_back({0x0158, 0, {}});
  // Both kinds of fill need this property directly after the foreground colour 0x0181, and a
  // gradient needs it before 0x0183, so it is added from two places.
  auto transparency_property = [&] {
    if (transparency > 0) {
      properties.push_back({0x0182, static_cast<std::uint32_t>(65537 - 656 * transparency), {}});
    }
  };
  if (format.FillType == TxlsNoteFillType::nftSolid) {
    properties.push_back({0x0181, format.ForegroundColor, {}});
    transparency_property();
  } else {
    std::uint32_t fill_type = 7;
    if (format.Gradient == TxlsNoteGradient::ngrFromCorner) fill_type = 5;
    if (format.Gradient == TxlsNoteGradient::ngrFromCenter) fill_type = 6;
    properties.push_back({0x0180, fill_type, {}});
    properties.push_back({0x0181, format.ForegroundColor, {}});
    transparency_property();
    properties.push_back({0x0183, format.BackgroundColor, {}});
    // The values are angles in degrees as signed 16.16 fixed-point numbers: 0xFFA60000 is -90,
    // 0xFF790000 is -135 and 0xFFD30000 is -45. A horizontal gradient writes none and leaves the
    // reader's default. The corner and centre gradients have no case of their own and take the
    // last value.
    switch (format.Gradient) {
      case TxlsNoteGradient::ngrHorizontal:
        break;
      case TxlsNoteGradient::ngrVertical:
        properties.push_back({0x018B, 0xFFA60000, {}});
        break;
      case TxlsNoteGradient::ngrDiagonalUp:
        properties.push_back({0x018B, 0xFF790000, {}});
        break;
      default:
        properties.push_back({0x018B, 0xFFD30000, {}});
        break;
    }
    properties.push_back({0x018C, 100, {}});
    if (format.Gradient == TxlsNoteGradient::ngrFromCenter) {
      for (std::uint16_t id : {0x018D, 0x018E, 0x018F, 0x0190}) {
        properties.push_back({id, 0x8000, {}});
      }
    }
    properties.push_back({0x0196, 0x009D0000, {}});
  }
  properties.push_back({0x01BF, 0x00110010, {}});
  properties.push_back({0x0201, 0, {}});
  properties.push_back({0x023F, 0x00030003, {}});
  properties.push_back({0x03BF, 0x000A0002, {}});  // hidden until the cell is pointed at

  auto shape = std::make_unique<TmsoContainer>(kmsoSpContainer);
  shape->Add(MsoSp(202, shape_id, 0x0A00));  // text box; has an anchor, is a child
  shape->Add(std::make_unique<TmsoOPT>(std::move(properties)));
  shape->Add(MsoClientAnchor(3, NoteAnchor(note)));
  shape->Add(MsoClientData());
  // 8 is the size of the bare header that MsoClientTextBox saves. If that record ever gets data,
  // this number must grow with it, or the lengths of the shape and of all containers around it are
  // wrong.
  shape->ExtraLength = 8;  // the text box record, in the MSODRAWING after the OBJ
  return shape;
}

std::unique_ptr<TmsoContainer> TxlsDrawingGroup::ImageShape(const TxlsImage& image,
                                                            std::uint32_t shape_id,
                                                            const TmsoAnchor& anchor) const {
  const std::u16string title(Cut(image.Title, kMaxImageTitle));
  TmsoOPTDataList properties;
  properties.push_back({0x007F, 0x00800000, {}});
  // The shape refers to its picture by position in the store, so the picture must be there.
  // WriteSheetDrawing ensures this by building shapes only for images that got an anchor.
  properties.push_back({0x4104, static_cast<std::uint32_t>(StoreIndexOf(image.PictureName)), {}});
  // The 0 is replaced by the text's length in the TmsoOPT constructor. At the limit of 1000
  // characters a title takes 2002 bytes, and the two copies 4004.
  properties.push_back({0xC105, 0, title});  // picture name
  properties.push_back({0x01BF, 0x00010000, {}});
  properties.push_back({0x033F, 0x00100000, {}});
  properties.push_back({0xC380, 0, title});  // shape name
  properties.push_back({0x03BF, 0x00080000, {}});

  auto shape = std::make_unique<TmsoContainer>(kmsoSpContainer);
  shape->Add(MsoSp(75, shape_id, 0x0A00));  // picture frame
  shape->Add(std::make_unique<TmsoOPT>(std::move(properties)));
  shape->Add(MsoClientAnchor(2, anchor));
  shape->Add(MsoClientData());
  return shape;
}

// Works in two passes: first it builds all shapes, which fixes the ids and sizes, then it writes
// them one by one, each followed by its object's records. Notes, images and objects must come in
// the same order in both passes, because the second takes the shapes by position.
void TxlsDrawingGroup::WriteSheetDrawing(TxlsWorkbookWriter& writer,
                                         const std::vector<TxlsNote>& notes,
                                         const std::vector<TxlsImage>& images,
                                         const std::vector<TxlsSheetDrawingObject>& objects) {
  std::vector<const TxlsNote*> valid_notes;
  for (const TxlsNote& note : notes) {
    if (note.IsValid()) valid_notes.push_back(&note);
  }
  std::vector<std::pair<const TxlsImage*, TmsoAnchor>> placed_images;
  for (const TxlsImage& image : images) {
    if (auto anchor = ImageAnchor(image, writer.ColumnWidths(), writer.RowHeights())) {
      placed_images.emplace_back(&image, *anchor);
    }
  }
  // Returning before BeginDrawing means that a sheet with nothing to draw uses no drawing id, and
  // that a workbook of such sheets gets no drawing group.
  if (valid_notes.empty() && placed_images.empty() && objects.empty()) return;

  // The shapes first: the drawing's header counts them and covers their sizes.
  const std::uint32_t drawing_id = ids_.BeginDrawing();
  std::vector<std::unique_ptr<TmsoContainer>> parts;
  for (std::size_t k = 0; k < valid_notes.size(); ++k) {
    parts.push_back(NoteShape(*valid_notes[k], static_cast<std::uint32_t>(k), ids_.NewShapeId()));
  }
  for (const auto& [image, anchor] : placed_images) {
    parts.push_back(ImageShape(*image, ids_.NewShapeId(), anchor));
    pictures_[static_cast<std::size_t>(StoreIndexOf(image->PictureName) - 1)].References++;
  }
  for (const TxlsSheetDrawingObject& object : objects) {
    parts.push_back(object.BuildShape(ids_.NewShapeId()));
  }
  // The group's header comes first in the drawing but has to cover all shapes, which are written
  // later in separate records. Their total size therefore goes into the group's ExtraLength.
  std::uint32_t parts_size = 0;
  for (const auto& part : parts) parts_size += part->TotalSize();

  TmsoContainer drawing(kmsoDgContainer);
  // The shape count and last id are read here, so this has to stay after the last NewShapeId call
  // for the sheet.
  drawing.Add(std::make_unique<TmsoBytes>(kmsoDg, 0, static_cast<std::uint16_t>(drawing_id),
                                          Bytes({ids_.DrawingShapeCount(), ids_.LastShapeId()})));
  auto group = std::make_unique<TmsoContainer>(kmsoSpgrContainer);
  auto group_shape = std::make_unique<TmsoContainer>(kmsoSpContainer);
  group_shape->Add(std::make_unique<TmsoBytes>(kmsoSpgr, 1, 0, std::vector<std::uint8_t>(16, 0)));
  group_shape->Add(MsoSp(0, ids_.GroupShapeId(), 0x0005));  // the group, its patriarch
  group->Add(std::move(group_shape));
  group->ExtraLength = parts_size;
  drawing.Add(std::move(group));

  std::vector<std::uint16_t> note_ids;
  std::size_t part = 0;
  // Each call writes the next shape in an MSODRAWING record of its own. The first one also carries
  // the drawing's header and the group shape in front.
  auto write_part = [&](bool first) {
    std::vector<std::uint8_t> bytes;
    if (first) drawing.SaveTo(bytes);
    parts[part++]->SaveTo(bytes);
    WriteMsoDrawing(writer, bytes);
  };
  for (const TxlsNote* note : valid_notes) {
    write_part(part == 0);
    const std::uint16_t object_id = ids_.NewObjectId();
    note_ids.push_back(object_id);
    std::vector<std::uint8_t> note_data;  // the note sub-record: 22 bytes
    AppendBiffU16(note_data, 0x000D);
    AppendBiffU16(note_data, 22);
    AppendBiffU32(note_data, drawing_id);  // a GUID unique in the workbook
    AppendBiffU32(note_data, object_id);
    note_data.resize(note_data.size() + 8 + 2 + 4, 0);  // the rest of the GUID, shared, unused
    WriteObjRecord(writer, kObjNote, object_id, note_data);
    // A note needs four steps in this order: its shape, its OBJ, a second MSODRAWING with the
    // 8-byte text box header that the shape's length already counts, and then the text itself.
    std::vector<std::uint8_t> text_box;
    MsoClientTextBox()->SaveTo(text_box);
    WriteMsoDrawing(writer, text_box);
    WriteNoteText(writer, *note);
  }
  for (std::size_t i = 0; i < placed_images.size(); ++i) {
    write_part(part == 0);
    std::vector<std::uint8_t> picture_data;
    for (std::uint16_t value : {0x0007, 2, 0xFFFF,     // clipboard format: neither EMF nor DIB
                                0x0008, 2, 0x0001}) {  // picture options: automatic picture
      AppendBiffU16(picture_data, value);
    }
    WriteObjRecord(writer, kObjPicture, ids_.NewObjectId(), picture_data);
  }
  for (const TxlsSheetDrawingObject& object : objects) {
    write_part(part == 0);
    object.WriteObject(writer, ids_.NewObjectId());
  }
  // The NOTE records come after all drawing objects and are tied to their boxes by the object ids
  // kept from the first loop.
  for (std::size_t i = 0; i < valid_notes.size(); ++i) {
    WriteNote(writer, *valid_notes[i], note_ids[i]);
  }
}

// TXO, the text in CONTINUE records (each starting with its option byte, the characters in
// UTF-16, never a surrogate pair cut), the formatting runs in a last CONTINUE.
void TxlsDrawingGroup::WriteNoteText(TxlsWorkbookWriter& writer, const TxlsNote& note) {
  const std::u16string whole = note.Text();
  const std::u16string_view text = Cut(whole, kMaxNoteText);
  const TxlsNoteFormat& format = note.Format;
  std::uint16_t flags = 0;
  switch (format.Alignment.Horizontal) {
    case TxlsHorizontalAlignment::halGeneral:
    case TxlsHorizontalAlignment::halLeft:
      flags = 2;
      break;
    case TxlsHorizontalAlignment::halCenter:
      flags = 4;
      break;
    case TxlsHorizontalAlignment::halRight:
      flags = 6;
      break;
    case TxlsHorizontalAlignment::halFill:
      flags = 8;
      break;
  }
  // The vertical alignment sits above the horizontal bits and counts from 1, so the order of its
  // enum is part of the file format. Centred text with the vertical ordinal 0 gives 4 + 0x10 =
  // 0x14.
  flags |= static_cast<std::uint16_t>(0x10 * (static_cast<int>(format.Alignment.Vertical) + 1));
  std::uint8_t* data = writer.RecordBuffer(18).data();
  PutBiffU16(data, flags);
  PutBiffU16(data + 2, static_cast<std::uint16_t>(format.Orientation));
  PutBiffU16(data + 10, static_cast<std::uint16_t>(text.size()));
  // The length of the formatting runs, two of 8 bytes each, which the last CONTINUE below holds.
  PutBiffU16(data + 12, 16);
  writer.WriteRecord(kBiffTxo, 18);

  constexpr std::size_t kPiece = (TxlsWorkbookWriter::kRecordBufferSize - 1) / 2;
  for (std::size_t at = 0; at < text.size();) {
    // A piece can be one character shorter than kPiece to keep a surrogate pair together, so the
    // position moves on by the actual piece size. Each piece needs one byte for the option and two
    // per character.
    const std::u16string_view piece = Cut(text.substr(at), kPiece);
    const std::size_t size = 1 + 2 * piece.size();
    data = writer.RecordBuffer(size).data();
    data[0] = 1;
    for (std::size_t i = 0; i < piece.size(); ++i) PutBiffU16(data + 1 + 2 * i, piece[i]);
    writer.WriteRecord(kBiffContinue, size);
    at += piece.size();
  }

  const std::uint16_t font = writer.FormatTables().RegisterFont(format.Font);
  data = writer.RecordBuffer(16).data();
  // The first run starts at character 0 and carries the font. The second, from byte 8, starts at
  // the end of the text and only closes the list.
  PutBiffU16(data + 2, font);
  PutBiffU16(data + 8, static_cast<std::uint16_t>(text.size()));
  writer.WriteRecord(kBiffContinue, 16);
}

// NOTE: row, column, options (hidden), object id, the author (UTF-16) and a padding byte.
void TxlsDrawingGroup::WriteNote(TxlsWorkbookWriter& writer, const TxlsNote& note,
                                 std::uint16_t object_id) {
  const std::u16string_view author = Cut(note.Author, kMaxNoteAuthor);
  // 8 bytes of fixed fields, 3 for the author's length and option byte, 2 per character and 1 of
  // padding: the author "Ann" makes 18.
  const std::size_t size = 8 + 3 + 2 * author.size() + 1;
  std::uint8_t* data = writer.RecordBuffer(size).data();
  PutBiffU16(data, static_cast<std::uint16_t>(note.Row - 1));
  PutBiffU16(data + 2, static_cast<std::uint16_t>(note.Col - 1));
  PutBiffU16(data + 6, object_id);
  PutBiffU16(data + 8, static_cast<std::uint16_t>(author.size()));
  data[10] = 1;
  for (std::size_t i = 0; i < author.size(); ++i) PutBiffU16(data + 11 + 2 * i, author[i]);
  writer.WriteRecord(kBiffNote, size);
}

// Pixels given directly need no decoder, while a file does. Both ways end in the same checks,
// since the size and the amount of pixels may come from the caller.
void TxlsDrawingGroup::WriteBackground(TxlsWorkbookWriter& writer, const TxlsGraphic& background) {
  if (background.Data.empty() && background.FileName.empty()) return;
  const std::string description = GraphicDescription("The sheet background", background, "pixels");
  std::optional<TxlsDecodedBitmap> bitmap;
  if (!background.Data.empty()) {
    bitmap = TxlsDecodedBitmap{background.Width, background.Height, background.Data};
  } else {
    if (decoder_ == nullptr) RaiseNoDecoder(description);
    bitmap = decoder_->DecodeBitmap(ReadPictureFile(background.FileName, description),
                                    GraphicKindOf(background.FileName));
    if (!bitmap) RaisePictureError(description, "it is no picture this program can read");
  }
  if (bitmap->Width <= 0 || bitmap->Height <= 0 || bitmap->Width > 0xFFFF ||
      bitmap->Height > 0xFFFF) {
    RaisePictureError(description, "a background is 1 to 65535 pixels wide and high, this one " +
                                       std::to_string(bitmap->Width) + " x " +
                                       std::to_string(bitmap->Height));
  }
  // Each row is padded to a multiple of 4 bytes: 5 pixels take 15 bytes and are stored as 16.
  // Pixels beyond the computed size are ignored.
  const std::size_t row_size = (static_cast<std::size_t>(bitmap->Width) * 3 + 3) / 4 * 4;
  const std::size_t size = row_size * static_cast<std::size_t>(bitmap->Height);
  if (bitmap->Pixels.size() < size) {
    RaisePictureError(description, "its pixels are fewer than its width and height need");
  }
  if (size > 0xFFFFFFFFu - 12) RaisePictureError(description, "it is larger than 4 GB");

  constexpr std::size_t kHead = 20;
  std::size_t piece = std::min(size, TxlsWorkbookWriter::kRecordBufferSize - kHead);
  std::uint8_t* data = writer.RecordBuffer(kHead + piece).data();
  PutBiffU16(data, 9);      // bitmap
  PutBiffU16(data + 2, 1);  // Windows
  // This length counts what follows the first 8 bytes, the 12-byte core header and the pixels,
  // which is why the size was limited to 12 below the 32-bit maximum.
  PutBiffU32(data + 4, static_cast<std::uint32_t>(12 + size));
  PutBiffU32(data + 8, 12);  // the core header
  PutBiffU16(data + 12, static_cast<std::uint16_t>(bitmap->Width));
  PutBiffU16(data + 14, static_cast<std::uint16_t>(bitmap->Height));
  PutBiffU16(data + 16, 1);
  PutBiffU16(data + 18, 24);
  std::memcpy(data + kHead, bitmap->Pixels.data(), piece);
  writer.WriteRecord(kBiffBitmap, kHead + piece);
  // The step uses the piece just written, as the body sets it anew before the loop adds it. The
  // first CONTINUE starts where the bitmap record stopped.
  for (std::size_t at = piece; at < size; at += piece) {
    piece = std::min(size - at, TxlsWorkbookWriter::kRecordBufferSize);
    data = writer.RecordBuffer(piece).data();
    std::memcpy(data, bitmap->Pixels.data() + at, piece);
    writer.WriteRecord(kBiffContinue, piece);
  }
}

void TxlsDrawingGroup::WriteDrawingGroup(std::ostream& out) const {
  if (ids_.DrawingCount() == 0) return;
  TmsoContainer group(kmsoDggContainer);
  std::vector<std::uint8_t> dgg =
      Bytes({ids_.LastShapeId() + 1, static_cast<std::uint32_t>(ids_.Clusters().size() + 1),
             ids_.TotalShapes(), ids_.DrawingCount()});
  for (const TxlsDrawingIds::Cluster& cluster : ids_.Clusters()) {
    AppendBiffU32(dgg, cluster.DrawingId);
    AppendBiffU32(dgg, cluster.Used);
  }
  group.Add(std::make_unique<TmsoBytes>(kmsoDgg, 0, 0, std::move(dgg)));

  if (!pictures_.empty()) {
    auto store = std::make_unique<TmsoContainer>(kmsoBStoreContainer,
                                                 static_cast<std::uint16_t>(pictures_.size()));
    // Pictures that no image uses are stored too, with 0 references. Leaving one out would move
    // the others to positions that differ from those in the shapes already written.
    for (const TStoredPicture& stored : pictures_) {
      const TxlsDecodedPicture& picture = stored.Picture;
      const auto type = static_cast<std::uint8_t>(picture.Type);
      // The BLIP: identifier, then for a PNG or JPEG the tag and the file's bytes, for a
      // metafile its head and records.
      std::vector<std::uint8_t> blip_data;
      AppendPictureUid(blip_data, picture.Bytes);
      if (!IsMetafile(picture.Type)) blip_data.push_back(0xFF);
      blip_data.insert(blip_data.end(), picture.Bytes.begin(), picture.Bytes.end());
      // The value of the picture type is added to the first BLIP record type and is also the type
      // byte of the BSE, so the enum's numbers cannot be changed freely.
      TmsoBytes blip(static_cast<std::uint16_t>(kmsoBlipFirst + type), 0,
                     BlipInstance(picture.Type), std::move(blip_data));
      // The BSE, holding its BLIP.
      std::vector<std::uint8_t> bse;
      bse.push_back(type);  // Windows type
      // Mac type: a metafile's is PICT (Macintosh readers convert it).
      bse.push_back(IsMetafile(picture.Type) ? 4 : type);
      AppendPictureUid(bse, picture.Bytes);
      AppendBiffU16(bse, 0x00FF);
      // The BLIP is built before the rest of the entry because its full size, header included,
      // goes in here. A PNG of 1000 bytes gives 8 + 16 + 1 + 1000 = 1025, and with the 36 fixed
      // bytes the entry holds 1061.
      AppendBiffU32(bse, blip.TotalSize());
      AppendBiffU32(bse, stored.References);
      AppendBiffU32(bse, 0);        // delay offset
      bse.insert(bse.end(), 4, 0);  // usage, name length, unused
      blip.SaveTo(bse);
      store->Add(std::make_unique<TmsoBytes>(kmsoBSE, 2, type, std::move(bse)));
    }
    group.Add(std::move(store));
  }
  group.Add(std::make_unique<TmsoOPT>(TmsoOPTDataList{
      {0x00BF, 0x00080008, {}}, {0x0181, 0x08000009, {}}, {0x01C0, 0x08000040, {}}}));
  group.Add(std::make_unique<TmsoBytes>(kmsoSplitMenuColors, 0, 4,
                                        Bytes({0x0800000D, 0x0800000C, 0x08000017, 0x100000F7})));

  std::vector<std::uint8_t> bytes;
  group.SaveTo(bytes);
  TbiffMSODrawingGroup(std::move(bytes)).SaveToStream(out);
}

}  // namespace dv

namespace dv {

// ---- The collections of pictures, images and notes ------------------------------------------

namespace {

// "<prefix><n>" with the smallest n from 0 that taken() refuses.
template <class Taken>
std::u16string FirstFreeName(std::u16string_view prefix, const Taken& taken) {
  // The loop ends because a list of k items can take at most k names. With Picture_0 and Picture_2
  // present the next name is Picture_1, so gaps are filled first.
  for (int n = 0;; ++n) {
    std::u16string name = std::u16string(prefix) + Utf8ToUtf16(std::to_string(n));
    if (!taken(name)) return name;
  }
}

}  // namespace

TxlsPicture& TxlsPictures::Add() {
  TxlsPicture picture;
  picture.Name = FirstFreeName(u"Picture_", [this](const std::u16string& name) {
    return std::any_of(items_.begin(), items_.end(),
                       [&name](const TxlsPicture& p) { return SameText(p.Name, name); });
  });
  return items_.emplace_back(std::move(picture));
}

// All checks come before the assignment, so a refused name leaves the picture as it was, and an
// index out of range throws from at(). The picture itself is left out of the comparison, so it may
// be given its own name again. Unique names matter because SetPictures keeps only the first of
// equal ones.
void TxlsPictures::SetName(std::size_t index, const std::u16string& name) {
  TxlsPicture& picture = items_.at(index);
  if (name.empty()) throw Exception("A picture name cannot be empty");
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (i != index && SameText(items_[i].Name, name))
      throw Exception("A picture " + Utf16ToUtf8(name) + " already exists");
  }
  picture.Name = name;
}

// Only the title is made unique here. The image is not drawn until its PictureName names a picture
// in the store.
TxlsImage& TxlsImages::Add() {
  TxlsImage image;
  image.Title = FirstFreeName(u"Image_", [this](const std::u16string& title) {
    return std::any_of(items_.begin(), items_.end(),
                       [&title](const TxlsImage& i) { return SameText(i.Title, title); });
  });
  return items_.emplace_back(std::move(image));
}

TxlsNote& TxlsNotes::Add() {
  TxlsNote& note = items_.emplace_back();
  // The format is copied when the note is added, so later changes to the owner's format do not
  // reach notes that already exist.
  if (owner_format_) note.Format = *owner_format_;
  return note;
}

}  // namespace dv
