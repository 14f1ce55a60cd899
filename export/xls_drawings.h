// Drawings of the workbook writer: cell notes, pictures placed on a sheet and the sheet
// background, written as Office drawing (Escher) records inside BIFF8 records.
//
// Layout in the stream:
//   globals: one MSODRAWINGGROUP (CONTINUE pieces when longer than a record) holding the drawing
//     group container: the id-cluster table (FDGG), the picture store (one BSE + BLIP per
//     picture that could be decoded), the default properties and the split-menu colours;
//   worksheet head: BITMAP (+ CONTINUE) for the sheet's background picture;
//   worksheet tail, after the hyperlinks: the sheet drawing as a chain of MSODRAWING records,
//     each holding one shape container and followed by the BIFF records of its object (notes:
//     OBJ, MSODRAWING with the text box, TXO, CONTINUE with the text, CONTINUE with the
//     formatting runs; pictures: OBJ; further objects such as charts: whatever they write),
//     then one NOTE record per note.
//
// Ids: TxlsDrawingIds hands out drawing ids (one per sheet drawing, from 1) and shape ids from
// clusters of 1024 (cluster c holds the ids c x 1024 to c x 1024 + 1023; a drawing takes a new
// cluster when its current one is full), so every shape id of the workbook is unique, and object
// ids (OBJ, NOTE) per sheet drawing from 1. The writer owns one TxlsDrawingGroup per workbook
// (TxlsWorkbookWriter::DrawingGroup()); anything that adds shapes to a sheet drawing (charts)
// goes through TxlsSheetDrawingObject and takes its ids from there, never counts on its own.
//
// Metafile pictures (WMF, EMF, recognised by their bytes) are stored as metafiles, as they are
// (xls_metafile.h); they need no decoder. Other pictures are decoded by a TxlsImageDecoder the
// front end installs (the desktop program with Qt): the picture store takes PNG and JPEG bytes
// only, so the decoder turns any other format into PNG; the background takes 24-bit pixels. A
// picture is never left out in silence: one given (by file or by bytes) that cannot be written,
// because no decoder is installed (a program without a GUI), its file cannot be read, or the
// decoder cannot read it, raises EXlsError naming the picture and its file, and the export fails;
// so does such a background (a background given as pixels needs no decoder). A picture with neither
// file nor bytes is nothing to store.
//
// Calling order (from the writer): SetPictures after OpenWorkbookFile; BeginSheet and
// WriteBackground from WriteSheetHead; WriteSheetDrawing from WriteSheetTail; WriteDrawingGroup
// from FinishGlobals. Not thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "export/xls_formats.h"

namespace dv {

class TxlsWorkbookWriter;
class TxlsFormatTables;

// ---- Drawing records -------------------------------------------------------------------------

// A drawing record: 8-byte header (version in bits 0-3 and instance in bits 4-15 of a u16,
// record type u16, data length u32), then its data.
class TmsoObject {
 public:
  TmsoObject(std::uint16_t record_type, std::uint16_t version, std::uint16_t instance)
      : record_type_(record_type), version_(version), instance_(instance) {}
  virtual ~TmsoObject() = default;
  TmsoObject(const TmsoObject&) = delete;
  TmsoObject& operator=(const TmsoObject&) = delete;

  std::uint16_t RecordType() const { return record_type_; }
  std::uint16_t Version() const { return version_; }
  std::uint16_t Instance() const { return instance_; }
  // The data length written into the header.
  virtual std::uint32_t DataLength() const = 0;
  // Header and data (for a container also the bytes of its later records).
  std::uint32_t TotalSize() const { return 8 + DataLength(); }
  // Appends the header and the data.
  void SaveTo(std::vector<std::uint8_t>& out) const;
  // Appends the header only.
  void SaveHeaderTo(std::vector<std::uint8_t>& out) const;

 protected:
  virtual void SaveDataTo(std::vector<std::uint8_t>& out) const = 0;

 private:
  std::uint16_t record_type_;
  std::uint16_t version_;
  std::uint16_t instance_;
};

using TmsoList = std::vector<std::unique_ptr<TmsoObject>>;

inline constexpr std::uint16_t kmsoDggContainer = 0xF000;
inline constexpr std::uint16_t kmsoBStoreContainer = 0xF001;
inline constexpr std::uint16_t kmsoDgContainer = 0xF002;
inline constexpr std::uint16_t kmsoSpgrContainer = 0xF003;
inline constexpr std::uint16_t kmsoSpContainer = 0xF004;

// A container (version 15): its children in order. Its data length is the children's sizes plus
// ExtraLength, the bytes of children written later, in records of their own.
class TmsoContainer : public TmsoObject {
 public:
  explicit TmsoContainer(std::uint16_t record_type, std::uint16_t instance = 0)
      : TmsoObject(record_type, 15, instance) {}
  TmsoList& Children() { return children_; }
  const TmsoList& Children() const { return children_; }
  TmsoObject& Add(std::unique_ptr<TmsoObject> child);
  std::uint32_t ExtraLength = 0;
  // The children's TotalSize and ExtraLength; SaveTo writes the children held here only.
  std::uint32_t DataLength() const override;

 protected:
  void SaveDataTo(std::vector<std::uint8_t>& out) const override;

 private:
  TmsoList children_;
};

// A record of fixed bytes (FDGG, FDG, FSPGR, FSP, the anchor, empty records, BSE, BLIP).
class TmsoBytes : public TmsoObject {
 public:
  TmsoBytes(std::uint16_t record_type, std::uint16_t version, std::uint16_t instance,
            std::vector<std::uint8_t> data)
      : TmsoObject(record_type, version, instance), data_(std::move(data)) {}
  std::uint32_t DataLength() const override { return static_cast<std::uint32_t>(data_.size()); }
  const std::vector<std::uint8_t>& Data() const { return data_; }

 protected:
  void SaveDataTo(std::vector<std::uint8_t>& out) const override;

 private:
  std::vector<std::uint8_t> data_;
};

// One shape property: id (bit 14 a picture-store index, bit 15 complex), value; a complex
// property's value is the byte size of its data (a UTF-16 text with its zero character).
struct TmsoOPTData {
  std::uint16_t Id = 0;
  std::uint32_t Value = 0;
  std::u16string Complex;
};
using TmsoOPTDataList = std::vector<TmsoOPTData>;

// The property table (0xF00B, version 3, instance the property count).
class TmsoOPT : public TmsoObject {
 public:
  explicit TmsoOPT(TmsoOPTDataList properties);
  std::uint32_t DataLength() const override;
  const TmsoOPTDataList& Properties() const { return properties_; }

 protected:
  void SaveDataTo(std::vector<std::uint8_t>& out) const override;

 private:
  TmsoOPTDataList properties_;
};

// The cells a shape covers: zero-based columns and rows, column offsets in 1/1024 and row
// offsets in 1/256 of the cell.
struct TmsoAnchor {
  std::uint16_t FirstCol = 0, FirstColOffset = 0, FirstRow = 0, FirstRowOffset = 0;
  std::uint16_t LastCol = 0, LastColOffset = 0, LastRow = 0, LastRowOffset = 0;
};

// Record factories.
std::unique_ptr<TmsoObject> MsoSp(std::uint16_t shape_type, std::uint32_t shape_id,
                                  std::uint32_t flags);
std::unique_ptr<TmsoObject> MsoClientAnchor(std::uint16_t flags, const TmsoAnchor& anchor);
std::unique_ptr<TmsoObject> MsoClientData();
std::unique_ptr<TmsoObject> MsoClientTextBox();

// ---- Ids ---------------------------------------------------------------------------------------

// Drawing, shape and object ids of one workbook (see the opening comment).
class TxlsDrawingIds {
 public:
  struct Cluster {
    std::uint32_t DrawingId = 0;
    std::uint32_t Used = 0;  // shape ids handed out of it
  };

  // Starts the next sheet drawing; its first shape id (the group shape's) is taken at once.
  // Returns the drawing id.
  std::uint32_t BeginDrawing();
  // The next shape id of the current drawing.
  std::uint32_t NewShapeId();
  // The next object id (OBJ, NOTE) of the current drawing, from 1.
  std::uint16_t NewObjectId();

  std::uint32_t DrawingId() const { return drawing_id_; }
  std::uint32_t GroupShapeId() const { return group_shape_id_; }
  std::uint32_t DrawingShapeCount() const { return drawing_shapes_; }
  std::uint32_t LastShapeId() const { return last_shape_id_; }
  std::uint32_t DrawingCount() const { return drawing_id_; }
  std::uint32_t TotalShapes() const { return total_shapes_; }
  const std::vector<Cluster>& Clusters() const { return clusters_; }  // cluster c at c - 1

 private:
  std::uint32_t drawing_id_ = 0;
  std::uint32_t group_shape_id_ = 0;
  std::uint32_t drawing_shapes_ = 0;
  std::uint32_t last_shape_id_ = 0;
  std::uint32_t total_shapes_ = 0;
  std::uint16_t object_id_ = 0;
  std::vector<Cluster> clusters_;
};

// ---- Pictures, images, notes ---------------------------------------------------------------

// The graphic kind of a file name's extension (ignoring case): WMF 1, EMF 2, JPG/JPEG 3, PNG 4,
// GIF 5, BMP/ZanvoBMP 6, ICO 7, anything else 0.
int GraphicKindOf(std::u16string_view file_name);

// A picture given by file name or by its bytes (Data, with Width and Height in pixels).
struct TxlsGraphic {
  std::u16string FileName;
  int Width = 0;
  int Height = 0;
  std::string Data;
};

// A picture of the workbook, found by Name (ignoring case) from the images.
struct TxlsPicture : TxlsGraphic {
  std::u16string Name;
};

// A picture placed on a sheet with its top left corner at the top left of the cell (Row, Col),
// one-based like the cells; its size is the picture's scaled by Zoom.
struct TxlsImage {
  std::uint16_t Col = 0;
  std::uint16_t Row = 0;
  std::u16string PictureName;
  std::u16string Title;
  int Zoom = 100;  // percent, 0 to 1000

  bool IsValid() const { return Col > 0 && Row > 0; }
};

enum class TxlsNoteFillType : std::uint8_t { nftSolid, nftGradient };
enum class TxlsOrientation : std::uint8_t {
  xrtNoRotation,
  xlrTopToBottom,
  xlrCounterClockWise,
  xlrClockWise
};
enum class TxlsNoteGradient : std::uint8_t {
  ngrHorizontal,
  ngrVertical,
  ngrDiagonalUp,
  ngrDiagonalDown,
  ngrFromCorner,
  ngrFromCenter
};

struct TxlsNoteFormat {
  TxlsAlignment Alignment{TxlsHorizontalAlignment::halLeft, TxlsVerticalAlignment::valTop};
  std::uint32_t BackgroundColor = 0x00E1FFFF;  // 0x00BBGGRR
  std::uint32_t ForegroundColor = 0x00E1FFFF;
  TxlsNoteFillType FillType = TxlsNoteFillType::nftSolid;
  TxlsFont Font = [] {
    TxlsFont font;
    font.Name = u"Tahoma";
    font.Size = 8;
    return font;
  }();
  int Transparency = 0;  // percent, 0 to 100
  TxlsOrientation Orientation = TxlsOrientation::xrtNoRotation;
  TxlsNoteGradient Gradient = TxlsNoteGradient::ngrHorizontal;
};

// A note (comment) of the cell at (Row, Col), one-based.
struct TxlsNote {
  std::uint16_t Row = 0;
  std::uint16_t Col = 0;
  std::vector<std::u16string> Lines;
  std::u16string Author;  // shown by readers as the note's author
  TxlsNoteFormat Format;

  // The lines joined by line feeds, carriage returns removed.
  std::u16string Text() const;
  bool IsValid() const { return Col >= 1 && Col <= 255 && Row > 0 && !Text().empty(); }
};

// ---- Decoding pictures ---------------------------------------------------------------------

// The picture store's kinds: metafiles are stored as they are (xls_metafile.h), other pictures
// as PNG or JPEG files.
enum class TxlsBlipType : std::uint8_t { EMF = 2, WMF = 3, JPEG = 5, PNG = 6 };

// ---- The collections of pictures, images and notes ------------------------------------------

// The workbook's pictures. A new picture is named "Picture_%d" with the smallest number from 0
// that no picture has; a name may be neither empty ("A picture name cannot be empty") nor
// another picture's, ignoring case ("A picture %s already exists").
class TxlsPictures {
 public:
  TxlsPicture& Add();
  void SetName(std::size_t index, const std::u16string& name);
  const std::vector<TxlsPicture>& Items() const { return items_; }
  TxlsPicture& operator[](std::size_t index) { return items_.at(index); }
  std::size_t Count() const { return items_.size(); }

 private:
  std::vector<TxlsPicture> items_;
};

// The images of a sheet or of the exporter; a new image's Title is "Image_%d" with the smallest
// number from 0 that no image's Title has (ignoring case).
class TxlsImages {
 public:
  TxlsImage& Add();
  const std::vector<TxlsImage>& Items() const { return items_; }
  TxlsImage& operator[](std::size_t index) { return items_.at(index); }
  std::size_t Count() const { return items_.size(); }

 private:
  std::vector<TxlsImage> items_;
};

// The notes of a sheet or of the exporter; a new note's Format starts as a copy of the owner's
// note format (its Options.NoteFormat) when it has one. Copies take the notes only.
class TxlsNotes {
 public:
  explicit TxlsNotes(const TxlsNoteFormat* owner_format = nullptr) : owner_format_(owner_format) {}
  TxlsNotes(const TxlsNotes& other) : items_(other.items_) {}
  TxlsNotes& operator=(const TxlsNotes& other) {
    items_ = other.items_;
    return *this;
  }
  TxlsNote& Add();
  const std::vector<TxlsNote>& Items() const { return items_; }
  TxlsNote& operator[](std::size_t index) { return items_.at(index); }
  std::size_t Count() const { return items_.size(); }

 private:
  const TxlsNoteFormat* owner_format_;
  std::vector<TxlsNote> items_;
};

struct TxlsDecodedPicture {
  int Width = 0;  // pixels
  int Height = 0;
  TxlsBlipType Type = TxlsBlipType::PNG;
  // A complete PNG or JPEG file; for a metafile, the BLIP data after the identifier
  // (MetafileBlipData).
  std::string Bytes;
};

// 24-bit pixels: rows bottom-up, blue-green-red, each row padded to a multiple of 4 bytes.
struct TxlsDecodedBitmap {
  int Width = 0;
  int Height = 0;
  std::string Pixels;
};

// Installed by the front end. Both calls get the bytes of a picture file and the graphic kind of
// its name (0 when the bytes were given directly or the extension is none of those known); they
// return nothing for bytes they cannot read.
class TxlsImageDecoder {
 public:
  virtual ~TxlsImageDecoder() = default;
  virtual std::optional<TxlsDecodedPicture> DecodePicture(std::string_view bytes, int kind) = 0;
  virtual std::optional<TxlsDecodedBitmap> DecodeBitmap(std::string_view bytes, int kind) = 0;
};

// ---- Further drawing objects of a sheet (charts) -------------------------------------------

// A shape written after the notes and images of a sheet drawing.
struct TxlsSheetDrawingObject {
  // The shape container of the shape with this id (its properties, anchor and client data).
  std::function<std::unique_ptr<TmsoContainer>(std::uint32_t shape_id)> BuildShape;
  // Writes the OBJ record with this object id and any record that follows it.
  std::function<void(TxlsWorkbookWriter& writer, std::uint16_t object_id)> WriteObject;
};

// ---- Record writers ------------------------------------------------------------------------

inline constexpr std::uint16_t kBiffMSODrawing = 0x00EC;
inline constexpr std::uint16_t kBiffObj = 0x005D;
inline constexpr std::uint16_t kBiffTxo = 0x01B6;
inline constexpr std::uint16_t kBiffNote = 0x001C;
inline constexpr std::uint16_t kBiffBitmap = 0x00E9;

// OBJ object types.
inline constexpr std::uint16_t kObjChart = 5;
inline constexpr std::uint16_t kObjPicture = 8;
inline constexpr std::uint16_t kObjNote = 25;

// Writes an OBJ record: the common sub-record (0x0015, 18 bytes), the given sub-records (each
// with its own header and length), the end sub-record.
void WriteObjRecord(TxlsWorkbookWriter& writer, std::uint16_t object_type, std::uint16_t object_id,
                    const std::vector<std::uint8_t>& sub_records = {});

// The workbook's drawing state, owned by the writer.
class TxlsDrawingGroup {
 public:
  // Longest note text written (Excel's limit for a text); longer texts are cut.
  static constexpr std::size_t kMaxNoteText = 32767;

  // The workbook's pictures and the decoder for them (nullptr when none is installed). The
  // pictures are decoded here, in order; one that cannot be (no decoder, a file that cannot be
  // read, bytes the decoder cannot read) raises EXlsError naming it.
  void SetPictures(const std::vector<TxlsPicture>& pictures, TxlsImageDecoder* decoder);
  TxlsImageDecoder* Decoder() const { return decoder_; }
  TxlsDrawingIds& Ids() { return ids_; }
  // Whether a picture of that name (ignoring case) was stored by SetPictures.
  bool HasPicture(std::u16string_view name) const { return FindPicture(name) != nullptr; }

  // What the image anchors need of the sheet being written: the default column width
  // (characters) and row height (points), the exported columns' first column, and the pixel
  // width of "0" in the default font.
  void BeginSheet(std::uint16_t def_col_width, double def_row_height, std::uint16_t start_data_col,
                  int zero_width);

  // BITMAP records of a sheet background; nothing for an empty graphic. A background that
  // cannot be written (no decoder for its file, a file the decoder cannot read, a size BITMAP
  // cannot hold, fewer pixels than its size needs) raises EXlsError.
  void WriteBackground(TxlsWorkbookWriter& writer, const TxlsGraphic& background);

  // The sheet drawing; nothing when there is no valid note, no image and no further object.
  void WriteSheetDrawing(TxlsWorkbookWriter& writer, const std::vector<TxlsNote>& notes,
                         const std::vector<TxlsImage>& images,
                         const std::vector<TxlsSheetDrawingObject>& objects = {});

  // MSODRAWINGGROUP with its CONTINUE records; nothing when no sheet had a drawing.
  void WriteDrawingGroup(std::ostream& out) const;

  // The anchor of an image on the sheet being written (column widths and row heights as the
  // writer has them); nullopt when its picture is unknown.
  std::optional<TmsoAnchor> ImageAnchor(const TxlsImage& image,
                                        const std::vector<int>& column_widths,
                                        const std::map<std::int64_t, int>& row_heights) const;
  static TmsoAnchor NoteAnchor(const TxlsNote& note);

 private:
  struct TStoredPicture {
    std::u16string Key;  // the name in capitals
    TxlsDecodedPicture Picture;
    std::uint32_t References = 0;
  };

  const TStoredPicture* FindPicture(std::u16string_view name) const;
  int StoreIndexOf(std::u16string_view name) const;  // 1-based; -1 when not stored
  // k: the note's position among the sheet's valid notes.
  std::unique_ptr<TmsoContainer> NoteShape(const TxlsNote& note, std::uint32_t k,
                                           std::uint32_t shape_id) const;
  std::unique_ptr<TmsoContainer> ImageShape(const TxlsImage& image, std::uint32_t shape_id,
                                            const TmsoAnchor& anchor) const;
  void WriteNoteText(TxlsWorkbookWriter& writer, const TxlsNote& note);
  static void WriteNote(TxlsWorkbookWriter& writer, const TxlsNote& note, std::uint16_t object_id);

  TxlsImageDecoder* decoder_ = nullptr;
  std::vector<TStoredPicture> pictures_;
  TxlsDrawingIds ids_;
  std::uint16_t def_col_width_ = 8;
  double def_row_height_ = 12.75;
  std::uint16_t start_data_col_ = 0;
  int zero_width_ = 7;
};

}  // namespace dv
